<?php
// A receiver that takes its time: the answer comes three seconds after the upload; when the test
// looks for the progress window from outside ("look" beside this page), not before it has seen
// it ("seen"), within a minute, so a loaded desktop still sees the window.
sleep(3);
if (file_exists(__DIR__ . '/look')) {
  for ($i = 0; $i < 600 && !file_exists(__DIR__ . '/seen'); $i++) usleep(100000);
}
require __DIR__ . '/receive.php';
