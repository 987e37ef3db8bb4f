#!/usr/bin/env python3
"""Writes the seed inputs of every fuzz target into tests/<folder>/seeds/<target>/, from the
test fixtures and golden files, from small programs built here (their code and their
crash-reporter data) and from tiny inputs made with Python's own codecs.

usage: make-seeds.py BUILD_DIR   (a plain build: its zvdata-gen packs the module data)
"""
import base64
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

TESTS = pathlib.Path(__file__).resolve().parent.parent
CORE, DELIVERY, REPORT = TESTS / 'crash/core', TESTS / 'crash/delivery', TESTS / 'crash/report'
WINDOWS = TESTS / 'crash/windows'
LOG = REPORT / 'log'

TINY_C = b'int twice(int x) { return 2 * x; }\nint main(int c, char** v) { (void)v; return twice(c); }\n'


def write(folder, seeds):
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    for name, data in seeds.items():
        (folder / name).write_bytes(data)


def run(*args, **kw):
    subprocess.run(args, check=True, **kw)


def code(work, flags, name):
    """The .text bytes of the tiny program compiled with `flags`."""
    obj, text = work / (name + '.o'), work / (name + '.bin')
    run('gcc', *flags, '-c', '-o', str(obj), str(work / 'tiny.c'))
    run('objcopy', '-O', 'binary', '--only-section=.text', str(obj), str(text))
    return text.read_bytes()


def mx_reply(query_id, exchangers):
    """A DNS reply to an MX query for example.test, the answers' owner names compressed."""
    def name(text):
        return b''.join(bytes([len(p)]) + p.encode() for p in text.split('.')) + b'\0'
    out = struct.pack('>HHHHHH', query_id, 0x8180, 1, len(exchangers), 0, 0)
    out += name('example.test') + struct.pack('>HH', 15, 1)
    for preference, exchange in exchangers:
        rdata = struct.pack('>H', preference) + name(exchange)
        out += b'\xc0\x0c' + struct.pack('>HHIH', 15, 1, 3600, len(rdata)) + rdata
    return out


def main():
    build = pathlib.Path(sys.argv[1]).resolve()
    zvdata_gen = build / 'tools/zvdata-gen'
    fixtures = WINDOWS / 'fixtures'
    with tempfile.TemporaryDirectory() as tmp:
        work = pathlib.Path(tmp)
        (work / 'tiny.c').write_bytes(TINY_C)

        general = (fixtures / 'general.txt').read_bytes()
        write(CORE / 'seeds/fuzz_base64', {
            'general_encoded': base64.b64encode(general[:48]),
            'padded': base64.b64encode(b'Ma'),
            'lax_with_line_ends': base64.b64encode(general[:30])[:-3] + b'\r\n!',
            'latin1_bytes': 'Relatório não gravado'.encode('cp1252'),
        })

        # The first byte picks the layout: 0 6020, 1 5000, 2 460, 4 421.
        streams = {}
        for index, version in ((0, 6020), (1, 5000), (2, 460), (4, 421)):
            out = work / ('options%d' % version)
            run(sys.executable, str(CORE / 'options_writer.py'), str(version), str(out), stdout=subprocess.DEVNULL)
            streams['layout_%d' % version] = bytes([index]) + out.read_bytes()
        write(CORE / 'seeds/fuzz_options_stream', streams)

        write(DELIVERY / 'seeds/fuzz_formscraper', {
            'hidden_inputs': b'<form action="process_bug.cgi" method="post"><input type="hidden" name="id" value="7">'
                             b'<input type="hidden" name="token" value="bz-tok"><input name="summary" value="Falha &amp; '
                             b'disco"></form>',
            'select_and_textarea': b'<form><select name="a"><option value="1">x</option><option value="2" selected>y'
                                   b'</option></select><textarea name="name">First seen &amp; kept</textarea></form>',
            'text_after_id': b'<p>Bug id=1234 submitted</p><a href="view.php?id=12">12</a>',
            'url': b'https://user:pass@example.test:8080/mantis/bug_report.php?x=1#top',
        })

        write(DELIVERY / 'seeds/fuzz_mx_reply', {
            'three_exchangers': mx_reply(0x5A17, [(20, 'mx-b.example.test'), (10, 'mx-a.example.test'),
                                                  (30, 'mx-c.example.test')]),
            'one_exchanger': mx_reply(0x0102, [(5, 'mail.a')]),
        })

        rtf = {}
        for stem in ('assembler', 'cpu_empty', 'general'):
            rtf[stem + '.rtf'] = (WINDOWS / 'golden' / (stem + '.rtf')).read_bytes()
            rtf[stem + '.txt'] = (fixtures / (stem + '.txt')).read_bytes()
        write(WINDOWS / 'seeds/fuzz_rtf_reader', rtf)

        x64 = code(work, ['-O0'], 'tiny64')
        x86 = code(work, ['-m32', '-O0'], 'tiny32')
        write(REPORT / 'seeds/fuzz_disasm', {'gcc_x86_64': x64, 'gcc_i386': x86})
        write(REPORT / 'seeds/fuzz_call_scanner', {'gcc_x86_64': x64, 'gcc_i386': x86})

        sample_map = (REPORT / 'fixtures/sample.map').read_bytes()
        write(REPORT / 'seeds/fuzz_debug_readers', {
            'sample.map': sample_map,
            'sample_map_cut': sample_map[:len(sample_map) // 2],
        })

        write(REPORT / 'seeds/fuzz_inflate', {
            'general_deflated': zlib.compress(general, 9),
            'general_deflated_cut': zlib.compress(general, 9)[:200],
            'map_deflated_fast': zlib.compress(sample_map, 1),
            'empty_deflated': zlib.compress(b''),
        })

        run('gcc', '-g', '-O0', '-o', str(work / 'tiny'), str(work / 'tiny.c'))
        data = {}
        for name, extra in (('tiny_program', []), ('tiny_program_with_password', ['--password', 'segredo'])):
            out = work / (name + '.zvdata')
            run(str(zvdata_gen), *extra, '--no-objcopy', '--output', str(out), str(work / 'tiny'),
                stderr=subprocess.DEVNULL)
            data[name] = out.read_bytes()
        write(REPORT / 'seeds/fuzz_module_data', data)

    # The first byte picks the splice: a multiple of 4 takes the bytes as they are, else 1 inserts,
    # 2 overwrites and 3 cuts the sample log at the place the next two bytes give.
    entry = (LOG / 'golden/log-options-off.txt').read_bytes()
    field = next(line for line in entry.split(b'\r\n') if b'2.6 Message' in line)
    logs = {
        'entry_as_text': b' ' + entry,
        'field_inserted': bytes([1, 0x40, 0x00]) + b'\r\n' + field,
        'field_overwritten': bytes([2, 0x20, 0x00]) + field,
        'middle_cut': bytes([3, 0x80, 0x00]) + b'12345678',
    }
    write(LOG / 'seeds/fuzz_log_reader', logs)
    write(LOG / 'seeds/fuzz_log_xml', logs)


if __name__ == '__main__':
    main()
