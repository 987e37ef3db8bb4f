<?php
// The fake trackers' shared state: state.json in the peer's folder, written by the test before
// it sends (user, password, projects, bugs, whether attachments are refused) and holding every
// request the tracker saw afterwards.
function &state() {
    static $state = null;
    if ($state === null) $state = json_decode(file_get_contents(__DIR__ . '/state.json'), true);
    return $state;
}
function save_state() {
    file_put_contents(__DIR__ . '/state.json', json_encode(state(), JSON_PRETTY_PRINT | JSON_UNESCAPED_UNICODE));
}
function record($page) {
    $files = [];
    foreach ($_FILES as $name => $f) {
        $files[$name] = ['filename' => $f['name'], 'size' => $f['size'],
                         'md5' => $f['error'] === 0 ? md5_file($f['tmp_name']) : ''];
    }
    $s = &state();
    $s['posts'][] = ['page' => $page, 'method' => $_SERVER['REQUEST_METHOD'], 'get' => (object)$_GET,
                     'post' => (object)$_POST, 'files' => (object)$files];
    save_state();
}
function h($text) { return htmlspecialchars((string)$text, ENT_QUOTES); }
function go($location) { header('Location: ' . $location, true, 302); exit; }
function &bug($id) {
    $s = &state();
    foreach ($s['bugs'] as &$b) if ((string)$b['id'] === (string)$id) return $b;
    $none = null;
    return $none;
}
function matching_bugs($text, $project) {
    $found = [];
    foreach (state()['bugs'] as $b) {
        if ($text !== '' && strpos($b['title'], $text) !== false && $b['project'] === $project) $found[] = $b;
    }
    return $found;
}
function new_bug($title, $project, $status) {
    $s = &state();
    $id = 100 + count($s['bugs']);
    $s['bugs'][] = ['id' => $id, 'title' => $title, 'project' => $project, 'status' => $status];
    save_state();
    return $id;
}
function options($name, $values, $selected = null) {
    $html = '<select name="' . $name . '">';
    foreach ($values as $value => $text) {
        $html .= '<option value="' . h($value) . '"' . ((string)$value === (string)$selected ? ' selected="selected"' : '')
               . '>' . h($text) . '</option>';
    }
    return $html . '</select>';
}
function page($title, $body) {
    echo "<html>\n<head><title>" . h($title) . "</title></head>\n<body>\n" . $body . "\n</body></html>\n";
}
