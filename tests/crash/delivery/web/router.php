<?php
// Routes the test peer's requests: proxy requests (an absolute URI), the fake trackers under
// /mantis/, /bugzilla/ and /fogbugz/, and the plain endpoints.
$uri = $_SERVER['REQUEST_URI'];
if (preg_match('#^[a-z]+://#i', $uri)) {
    $headers = getallheaders();
    file_put_contents(__DIR__ . '/proxy.json', json_encode([
        'uri' => $uri,
        'proxy_authorization' => $headers['Proxy-Authorization'] ?? '',
    ]));
    echo 'Passed through the proxy';
    return true;
}
$path = parse_url($uri, PHP_URL_PATH);
if (preg_match('#^/(mantis|bugzilla|fogbugz)/([^/]*)$#', $path, $m)) {
    $page = $m[2];
    require __DIR__ . '/tracker_state.php';
    require __DIR__ . '/' . $m[1] . '.php';
    return true;
}
return false;
