<?php
// A receiver that takes its time: the answer comes three seconds after the upload, long enough
// for a loaded desktop to see the progress window.
sleep(3);
require __DIR__ . '/receive.php';
