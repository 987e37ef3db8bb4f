<?php
// Records what an upload brought: the fields, each file's name, size and md5, and the headers.
$files = [];
foreach ($_FILES as $name => $f) {
    $files[$name] = [
        'filename' => $f['name'],
        'size' => $f['size'],
        'error' => $f['error'],
        'md5' => $f['error'] === 0 ? md5_file($f['tmp_name']) : '',
    ];
}
$headers = getallheaders();
file_put_contents(__DIR__ . '/request.json', json_encode([
    'method' => $_SERVER['REQUEST_METHOD'],
    'uri' => $_SERVER['REQUEST_URI'],
    'fields' => $_POST,
    'query' => $_GET,
    'files' => $files,
    'content_type' => $_SERVER['CONTENT_TYPE'] ?? '',
    'authorization' => $headers['Authorization'] ?? '',
    'cookie' => $headers['Cookie'] ?? '',
    'user_agent' => $headers['User-Agent'] ?? '',
]));
echo 'Upload received';
