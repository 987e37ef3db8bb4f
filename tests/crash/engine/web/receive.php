<?php
// Keeps every uploaded file under received/<its upload name> and the form fields in fields.json.
$dir = __DIR__ . '/received';
@mkdir($dir);
foreach ($_FILES as $f) {
    if ($f['error'] === 0) {
        move_uploaded_file($f['tmp_name'], $dir . '/' . basename($f['name']));
    }
}
file_put_contents(__DIR__ . '/fields.json', json_encode($_POST));
echo 'Upload received';
