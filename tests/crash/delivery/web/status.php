<?php
// Answers the status code asked for.
http_response_code(intval($_GET['code'] ?? 200));
echo 'Status page';
