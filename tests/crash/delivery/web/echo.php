<?php
// Shows what a request brought, as one JSON text, and sets a cookie on request.
if (isset($_GET['setcookie'])) setcookie('zv_session', $_GET['setcookie']);
$headers = getallheaders();
echo json_encode([
    'method' => $_SERVER['REQUEST_METHOD'],
    'get' => $_GET,
    'post' => $_POST,
    'files' => array_map(fn($f) => ['filename' => $f['name'], 'size' => $f['size'],
        'md5' => $f['error'] === 0 ? md5_file($f['tmp_name']) : ''], $_FILES),
    'cookie' => $headers['Cookie'] ?? '',
    'authorization' => $headers['Authorization'] ?? '',
]);
