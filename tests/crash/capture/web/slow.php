<?php
// A receiver that takes its time: the answer comes two seconds after the upload.
sleep(2);
require __DIR__ . '/receive.php';
