<?php
// A fake Bugzilla: the pages and form fields the reporter drives. $page is the requested page.
$s = &state();
$logged = ($_COOKIE['Bugzilla_logincookie'] ?? '') === 'bz-login';
$footer = '<a href="relogin.cgi">Log&nbsp;out</a>';
if (!$logged && !($page === 'enter_bug.cgi' && isset($_POST['Bugzilla_login']))) {
    page('Log in to Bugzilla', '<form action="' . h($page) . '" method="post"><input name="Bugzilla_login"></form>');
    return;
}
switch ($page) {
case 'enter_bug.cgi':
    if (isset($_POST['Bugzilla_login'])) {
        record($page);
        if ($_POST['Bugzilla_login'] !== $s['user'] || $_POST['Bugzilla_password'] !== $s['password']) {
            page('Invalid Username Or Password', 'The username or password you entered is not valid.');
            break;
        }
        setcookie('Bugzilla_logincookie', 'bz-login');
        page('Enter Bug', 'Select a product' . $footer);
        break;
    }
    $product = $_GET['product'] ?? '';
    if (!in_array($product, $s['projects'], true)) { page('Invalid Product', 'Product does not exist.' . $footer); break; }
    page('Enter Bug: ' . $product, '<form name="Create" id="Create" method="post" action="post_bug.cgi">'
        . '<input type="hidden" name="product" value="' . h($product) . '">'
        . options('version', ['1.0' => '1.0', '2.5.1' => '2.5.1', 'unspecified' => 'unspecified'], 'unspecified')
        . '<script>var components = new Array(1); components[0] = "General";</script>'
        . options('rep_platform', ['PC' => 'PC', 'All' => 'All'], 'PC') . options('op_sys', ['Linux' => 'Linux'], 'Linux')
        . options('priority', ['P3' => 'P3'], 'P3') . options('bug_severity', ['major' => 'major', 'critical' => 'critical'], 'critical')
        . options('target_milestone', ['---' => '---'], '---') . options('bug_status', ['NEW' => 'NEW'], 'NEW')
        . '<input name="qa_contact" value=""><input name="cc" value=""><input name="estimated_time" value="0.0">'
        . '<input name="deadline" value=""><input name="bug_file_loc" value="http://"><input name="keywords" value="">'
        . '<input name="dependson" value=""><input name="blocked" value="">' . '</form>' . $footer);
    break;
case 'buglist.cgi':
    $product = $_GET['product'] ?? '';
    if (!in_array($product, $s['projects'], true)) { page('Search Error', 'Product does not exist.' . $footer); break; }
    $rows = '';
    foreach (matching_bugs($_GET['content'] ?? '', $product) as $b)
        $rows .= '<tr><td style="white-space: nowrap"><a href="show_bug.cgi?id=' . $b['id'] . '">' . $b['id'] . '</a></td><td>'
               . h($b['title']) . '</td></tr>';
    page('Bug List', '<table>' . $rows . '</table><a href="query.cgi?format=specific">Edit&nbsp;Search</a>' . $footer);
    break;
case 'show_bug.cgi':
    $b = bug($_GET['id'] ?? '');
    if ($b === null) { page('Invalid Bug ID', 'Bug does not exist.' . $footer); break; }
    $closed = $b['status'] === 'RESOLVED' || $b['status'] === 'CLOSED';
    page('Bug ' . $b['id'], '<form name="changeform" method="post" action="process_bug.cgi">'
        . '<input type="hidden" name="delta_ts" value="2026-12-01 10:00:00"><input type="hidden" name="longdesclength" value="3">'
        . '<input type="hidden" name="id" value="' . $b['id'] . '"><input type="hidden" name="token" value="bz-tok">'
        . '<input name="alias" value=""><input name="bug_file_loc" value="">'
        . '<input name="short_desc" value="' . h($b['title']) . '">'
        . options('product', [$b['project'] => $b['project']], $b['project']) . options('component', ['General' => 'General'], 'General')
        . options('rep_platform', ['PC' => 'PC'], 'PC') . options('op_sys', ['Linux' => 'Linux'], 'Linux')
        . options('version', ['1.0' => '1.0', '2.5.1' => '2.5.1'], '1.0') . options('priority', ['P3' => 'P3'], 'P3')
        . options('bug_severity', ['critical' => 'critical'], 'critical') . options('target_milestone', ['---' => '---'], '---')
        . options('resolution', ['' => '', 'FIXED' => 'FIXED'])
        . '<input name="newcc" value=""><input name="qa_contact" value=""><input name="status_whiteboard" value="">'
        . '<input name="keywords" value=""><input name="dependson" value=""><input name="blocked" value="">'
        . '<input name="dup_id" value=""><input name="assigned_to" value="ana@example.test">'
        . '<textarea name="comment"></textarea><input type="hidden" name="form_name" value="process_bug">'
        . ($closed ? '<input type="radio" name="knob" value="reopen">Reopen' : '') . '</form>' . $footer);
    break;
case 'process_bug.cgi':
    record($page);
    $b = &bug($_POST['id'] ?? '');
    if ($b === null || ($_POST['token'] ?? '') !== 'bz-tok') { page('Error', 'Invalid token.' . $footer); break; }
    $b['title'] = $_POST['short_desc'];
    save_state();
    page('Bug ' . $b['id'] . ' processed', 'Changes submitted for <a href="show_bug.cgi?id=' . $b['id'] . '">bug ' . $b['id'] . '</a>' . $footer);
    break;
case 'post_bug.cgi':
    record($page);
    $id = new_bug($_POST['short_desc'], $_POST['product'], 'NEW');
    page('Bug ' . $id . ' Submitted', '<a href="show_bug.cgi?id=' . $id . '">Bug ' . $id . '</a> has been added.'
        . '<form action="attachment.cgi"><input type="hidden" name="id" value="' . $id . '"></form>' . $footer);
    break;
case 'attachment.cgi':
    record($page);
    if (!empty($s['refuse_attachment'])) { http_response_code(400); page('File Too Large', 'The file you are trying to attach is too large.'); break; }
    page('Attachment added', 'Attachment to <a href="show_bug.cgi?id=' . ($_POST['bugid'] ?? '') . '">bug</a> created' . $footer);
    break;
default:
    http_response_code(404);
    page('Not found', $page);
}
