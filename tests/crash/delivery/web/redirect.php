<?php
// redirect.php?n=K answers K redirects in a row before the final page; "abs" makes the
// locations absolute, "refresh" uses a Refresh header on a 200 page instead of a 302.
$n = intval($_GET['n'] ?? 0);
if ($n > 0) {
    $next = 'redirect.php?n=' . ($n - 1) . (isset($_GET['refresh']) ? '&refresh=1' : '');
    if (isset($_GET['abs'])) $next = 'http://' . $_SERVER['HTTP_HOST'] . '/' . $next . '&abs=1';
    if (isset($_GET['refresh'])) {
        header('Refresh: 0; url=' . $next);
        echo 'Moving on';
    } else {
        header('Location: ' . $next, true, 302);
    }
    exit;
}
echo 'Arrived after the redirects, method ' . $_SERVER['REQUEST_METHOD'];
