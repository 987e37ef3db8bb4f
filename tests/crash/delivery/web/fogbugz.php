<?php
// A fake FogBugz: everything goes through default.asp. $page is the requested page.
$s = &state();
if ($page !== 'default.asp') { http_response_code(404); page('Not found', $page); return; }
$logged = ($_COOKIE['fbSession'] ?? '') === 'fb-session';
$pre = $_GET['pre'] ?? ($_POST['pre'] ?? '');
$logoff = '<a href="default.asp?pre=preLogOff">Log Off</a>';
if ($pre === 'preLogon') {
    record($page);
    if (($_POST['sPerson'] ?? '') !== $s['user'] || ($_POST['sPassword'] ?? '') !== $s['password']) {
        page('Log On', 'Incorrect password or user name.<form method="post"><input name="sPerson"></form>');
        return;
    }
    setcookie('fbSession', 'fb-session');
    page('FogBugz', 'Welcome ' . $logoff);
    return;
}
if (!$logged) { page('Log On', '<form method="post"><input name="sPerson"></form>'); return; }

$projects = [];
foreach ($s['projects'] as $i => $p) $projects[$i + 1] = $p;
$areas = [];
foreach ($s['projects'] as $i => $p) { $areas[10 * ($i + 1) + 1] = $p . ': Crashes'; $areas[10 * ($i + 1) + 2] = $p . ': Misc'; }
function bug_form($b, $projects, $areas) {
    $hidden = ['command' => $b ? 'edit' : 'new', 'dtTimeStamp' => '12/1/2026', 'ixBug' => $b ? $b['id'] : '0',
               'ixBugEventLatest' => '5', 'ixPersonLastOwner' => '2', 'ixDiscussTopic' => '0', 'ixScreenshot' => '0',
               'sOriginalTitle' => $b ? $b['title'] : '', 'sActionToken' => 'fb-tok&1', 'sComputer' => 'PC-9',
               'dblTimeStamp' => '46000.5'];
    $html = '<form method="post" enctype="multipart/form-data" action="default.asp?pre=preSubmitBug">';
    foreach ($hidden as $n => $v) $html .= '<input type="hidden" name="' . $n . '" value="' . h($v) . '">';
    $html .= '<input name="sTitle" value="' . h($b ? $b['title'] : '') . '">'
           . options('ixProject', $projects, $b ? array_search($b['project'], $projects) : null) . options('ixArea', $areas)
           . options('ixPersonAssignedTo', ['1' => 'CLOSED', '2' => 'ana', '3' => 'bruno'], '2')
           . options('ixCategory', ['1' => 'Bug', '2' => 'Feature'], '1') . options('ixFixFor', ['1' => 'Undecided'], '1')
           . options('ixPriority', ['3' => 'Must Fix', '6' => 'Fix If Time'], '3')
           . '<textarea name="sEvent"></textarea><input type="submit" name="OK" value="OK"></form>';
    return $html;
}

if ($pre === 'preSearch') {
    $rows = '';
    foreach (matching_bugs($_GET['searchFor'] ?? '', $s['search_project'] ?? ($s['projects'][0] ?? '')) as $b)
        $rows .= '<tr><td><a href="default.asp?pg=pgEditBug&amp;command=view&amp;ixBug=' . $b['id'] . '">' . $b['id']
               . '</a></td><td>' . h($b['title']) . '</td></tr>';
    page('Search', '<a href="default.asp?pg=pgSearch&amp;searchFor=' . urlencode($_GET['searchFor'] ?? '') . '">Edit search</a><table>'
        . $rows . '</table>' . $logoff);
} elseif ($pre === 'preSubmitBug') {
    record($page);
    if (($_GET['sActionToken'] ?? '') !== 'fb-tok&1') { page('Error', 'Action token mismatch.'); return; }
    if (!empty($s['refuse_attachment']) && isset($_FILES['File1'])) { page('Error', 'The attachment was refused.'); return; }
    if (($_POST['ixBug'] ?? '0') !== '0') {
        $b = &bug($_POST['ixBug']);
        $b['title'] = $_POST['sTitle'];
        save_state();
        $id = $b['id'];
    } else {
        $id = new_bug($_POST['sTitle'], $projects[intval($_POST['ixProject'] ?? 0)] ?? '', 'active');
    }
    page('Case ' . $id, '<a href="default.asp?command=resolve&amp;ixBug=' . $id . '">Resolve</a>' . $logoff);
} elseif (($_GET['pg'] ?? '') === 'pgEditBug' && ($_GET['command'] ?? '') === 'edit') {
    $b = bug($_GET['ixBug'] ?? '');
    if ($b === null) { page('Error', 'No such case.'); return; }
    page('Edit case', bug_form($b, $projects, $areas)
        . ($b['status'] === 'closed' ? '<a href="default.asp?pg=pgEditReleaseNotes&amp;ixBug=' . $b['id'] . '">Release notes</a>' : '')
        . $logoff);
} elseif (($_GET['pg'] ?? '') === 'pgEditBug' && ($_GET['command'] ?? '') === 'new') {
    page('New case', bug_form(null, $projects, $areas) . $logoff);
} else {
    page('FogBugz', $logoff);
}
