<?php
// A fake Mantis: the pages and form fields the reporter drives. $page is the requested page.
$s = &state();
$logged = ($_COOKIE['MANTIS_STRING_COOKIE'] ?? '') === 'c0ffee';
if (!$logged && !in_array($page, ['login.php', 'login_page.php'])) go('login_page.php');
$projects = [];
foreach ($s['projects'] as $i => $p) $projects[$i + 1] = $p;
$project = $projects[intval($_COOKIE['MANTIS_PROJECT_COOKIE'] ?? 0)] ?? '';

switch ($page) {
case 'login_page.php':
    page('Login', '<form method="post" action="login.php"><input type="text" name="username">'
        . '<input type="password" name="password"></form>' . (isset($_GET['error']) ? '<p>Your account may be disabled.</p>' : ''));
    break;
case 'login.php':
    record($page);
    if (($_POST['username'] ?? '') !== $s['user'] || ($_POST['password'] ?? '') !== $s['password']) go('login_page.php?error=1');
    setcookie('MANTIS_STRING_COOKIE', 'c0ffee');
    go($_POST['return'] ?? 'my_view_page.php');
case 'login_select_proj_page.php':
    page('Select project', '<form method="post" action="set_project.php">' . options('project_id', $projects) . '</form>');
    break;
case 'set_project.php':
    record($page);
    setcookie('MANTIS_PROJECT_COOKIE', $_POST['project_id'] ?? '0');
    go('my_view_page.php');
case 'my_view_page.php':
    page('My view', '<form action="set_project.php">' . options('project_id', $projects, intval($_COOKIE['MANTIS_PROJECT_COOKIE'] ?? 0)) . '</form>');
    break;
case 'view_all_set.php':
    record($page);
    $s['search'] = $_POST['search'] ?? '';
    save_state();
    go('view_all_bug_page.php');
case 'view_all_bug_page.php':
    $rows = '';
    foreach (matching_bugs($s['search'] ?? '', $project) as $b) {
        $rows .= '<tr><td class="center"><a href="bug_update_page.php?bug_id=' . $b['id'] . '"><img src="update.png"></a></td>'
               . '<td><a href="view.php?id=' . $b['id'] . '">' . $b['id'] . '</a></td><td>' . h($b['title']) . '</td></tr>';
    }
    page('View issues', '<form><input type="submit" name="reset_query_button" value="Reset"></form><table>' . $rows . '</table>');
    break;
case 'bug_report_advanced_page.php':
    page('Report', '<form method="post" enctype="multipart/form-data" action="bug_report.php">'
        . '<input type="hidden" name="m_id" value="0"><input type="hidden" name="project_id" value="' . array_search($project, $projects) . '">'
        . '<input type="hidden" name="bug_report_token" value="rep-tok">'
        . options('handler_id', ['0' => '', '7' => 'ana', '8' => 'bruno'])
        . options('category', ['1' => 'General', '2' => 'Crashes'])
        . options('severity', ['10' => 'feature', '50' => 'minor', '70' => 'crash'], '50')
        . options('priority', ['20' => 'low', '30' => 'normal'], '30')
        . '<input type="text" name="platform" value="PC"><input type="checkbox" name="report_stay" value="1">'
        . '<input name="file" type="file" size="40"></form>');
    break;
case 'bug_report.php':
    record($page);
    if (($_POST['bug_report_token'] ?? '') !== 'rep-tok') { page('APPLICATION ERROR #2800', 'Invalid form security token.'); break; }
    if (!empty($s['refuse_attachment'])) { page('APPLICATION ERROR #500', 'File upload failed.'); break; }
    $id = new_bug($_POST['summary'], $project, 10);
    page('Operation successful', '<a href="view.php?id=' . $id . '">View Submitted Issue ' . $id . '</a>');
    break;
case 'bug_update_page.php':
    $b = bug($_GET['bug_id'] ?? '');
    if ($b === null) { page('APPLICATION ERROR #1100', 'Issue not found.'); break; }
    page('Update', '<form method="post" action="bug_update.php">'
        . '<input type="hidden" name="bug_id" value="' . $b['id'] . '"><input type="hidden" name="update_mode" value="1">'
        . '<input type="hidden" name="bug_update_token" value="upd-tok">'
        . options('category', ['1' => 'General', '2' => 'Crashes'], '2')
        . options('severity', ['50' => 'minor', '70' => 'crash'], '70')
        . options('reproducibility', ['10' => 'always', '70' => 'have not tried'], '10')
        . options('reporter_id', ['7' => 'ana'], '7') . options('view_state', ['10' => 'public'], '10')
        . options('handler_id', ['0' => '', '7' => 'ana'], '0') . options('priority', ['30' => 'normal'], '30')
        . options('status', ['10' => 'new', '50' => 'assigned', '80' => 'resolved', '90' => 'closed'], $b['status'])
        . options('resolution', ['' => '', '20' => 'fixed'])
        . '<input type="text" name="summary" value="' . h($b['title']) . '">'
        . '<textarea name="description">First seen &amp; kept</textarea><textarea name="additional_information"></textarea>'
        . '<textarea name="bugnote_text"></textarea></form>');
    break;
case 'bug_update.php':
    record($page);
    if (($_POST['bug_update_token'] ?? '') !== 'upd-tok') { page('APPLICATION ERROR #2800', 'Invalid form security token.'); break; }
    $b = &bug($_POST['bug_id'] ?? '');
    $b['title'] = $_POST['summary'];
    save_state();
    page('Operation successful', '<a href="view.php?id=' . $b['id'] . '">View Updated Issue</a>');
    break;
default:
    http_response_code(404);
    page('Not found', $page);
}
