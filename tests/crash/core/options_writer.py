#!/usr/bin/env python3
"""Writes a crash-reporter options stream of a given data version, written from the layout
table of the options stream (current layout and the legacy differences), and prints the values a
reader must load from it, one "Name<TAB>value" line each (texts as hexadecimal UTF-8).

usage: options_writer.py VERSION OUTPUT_FILE
"""
import struct
import sys

SCRAMBLE = 0xA7
TEXT_COUNT = 158

DEFAULTS = {
    'MailFrom': 'bugreport@veldorin.invalid', 'SMTPHost': '', 'SMTPUserID': '', 'SMTPPassword': '',
    'SMTPPort': 25, 'ProxyHost': '', 'ProxyUserID': '', 'ProxyPassword': '', 'ProxyPort': 8080,
    'ZipPassword': '', 'GeneralSwitches': 1, 'FinalAction': 2, 'FreezeDetection': 0,
    'FreezeTime': 60, 'ReportFields': 'ffffffffffff', 'ReportSwitch': 2, 'Language': 'English',
    'Switch1': 0, 'FiltersSwitch': 1, 'LogAttachmentSwitch': 0, 'SaveLogSwitch': 1,
    'LogSwitches': 0x30, 'DeliverySwitches': 0x51, 'InitialTab': 0, 'LogReportLimit': 32,
    'TerminateThreshold': 3, 'LogFilePath': '', 'MailRecipients': '', 'MailSubject': '',
    'MailBody': '', 'MailDeliveryKind': 0, 'WebDeliveryKind': 0, 'AttachedFiles': '',
    'DialogOptions': 399, 'AutoCloseTime': 0, 'DialogString': '', 'HTMLPageTemplate': None,
    'ErrorCountMode': 2, 'ErrorHistorySize': 10, 'ErrorCountNumber': 1, 'ThreadSwitches': 15,
    'BehaviourSwitches': 0x58, 'StoredOnlyNumber': 30, 'WebNumber': 0,
}
for i in range(3):
    DEFAULTS['WebString%d' % i] = ''
for i in range(6):
    DEFAULTS['TrackerString%d' % i] = ''


class Out:
    def __init__(self):
        self.b = bytearray()

    def u8(self, v):
        self.b += struct.pack('<B', v)

    def u16(self, v):
        self.b += struct.pack('<H', v)

    def u32(self, v):
        self.b += struct.pack('<I', v)

    def s(self, text):
        raw = text.encode('cp1252')
        if raw.endswith(b'\r\n'):
            raw = raw[:-2]
        self.u32(len(raw))
        self.b += bytes(c ^ SCRAMBLE for c in raw)


def text_absent(i, v):
    if v < 420 and i == 20:
        return True
    if v < 421 and i == 19:
        return True
    if v < 450 and (i in (9, 10, 15, 16, 22, 23, 24, 41, 47, 48, 68, 81) or i >= 110):
        return True
    if v < 500 and (i in (25, 42, 131, 144, 145) or 72 <= i <= 77 or 84 <= i <= 91
                    or 98 <= i <= 104):
        return True
    if v < 6000:
        absent = {41, 2, 21, 43, 83, 113} | set(range(11, 15)) | set(range(26, 37)) \
            | set(range(51, 61)) | set(range(105, 110)) | set(range(117, 123)) \
            | set(range(133, 141)) | set(range(146, 153)) | set(range(154, 158))
        if v >= 500:
            absent |= {17, 18}
        if i in absent:
            return True
    return False


def bits_text(data):
    return ''.join('1' if (byte >> bit) & 1 else '0' for byte in data for bit in range(8))


def widen(data, v):
    text = bits_text(data + bytes(6 - len(data)))
    inserts = ([(6, 1), (10, 1), (13, 4), (23, 4), (34, 3), (41, 1), (48, 1)] if v >= 500
               else [(5, 2), (10, 1), (13, 4), (23, 4), (31, 6), (42, 7)])
    for pos, n in inserts:
        text = text[:pos - 1] + '1' * n + text[pos - 1:]
    text = text[:48]
    out = bytearray(6)
    for i, ch in enumerate(text):
        if ch == '1':
            out[i // 8] |= 1 << (i % 8)
    return out.hex()


def main():
    v = int(sys.argv[1])
    legacy = v < 6000
    o = Out()
    exp = dict(DEFAULTS)

    o.u8(7); exp['Switch1'] = 7
    o.u8(0); exp['FiltersSwitch'] = 0
    o.u8(0x2D); exp['LogSwitches'] = 0x2D
    if v < 500:
        stored = 1 if v < 450 else 0       # below 450 the byte is inverted: both mean "off"
        o.u8(stored); exp['ReportSwitch'] = 0
        if v >= 450:
            ds = exp['DeliverySwitches']
            for bit, on in ((2, 1), (4, 0), (0, 0)):
                o.u8(on)
                ds = ds | (1 << bit) if on else ds & ~(1 << bit)
            exp['DeliverySwitches'] = ds
        if v >= 403:
            o.u8(0); exp['DialogOptions'] = exp['DialogOptions'] & ~(1 << 6)
    o.u8(1); exp['LogAttachmentSwitch'] = 1
    if v >= 401:
        o.u8(0); exp['SaveLogSwitch'] = 0
        o.u8(3); exp['InitialTab'] = 5 if legacy else 3
    freeze_text = ''
    if v >= 420:
        o.u8(1); exp['FreezeDetection'] = 1
        if v < 422:
            o.u32(5000); exp['FreezeTime'] = 5
        else:
            o.u32(45); exp['FreezeTime'] = 45
        if legacy:
            freeze_text = 'Programa congelado às %Time%'
            o.s(freeze_text)
    if v >= 450:
        o.s('remetente@farmácia.example'); exp['MailFrom'] = 'remetente@farmácia.example'
    o.s('smtp.example.org'); exp['SMTPHost'] = 'smtp.example.org'
    if v >= 450:
        o.u16(587); exp['SMTPPort'] = 587
    if v >= 421:
        o.s('usuário'); exp['SMTPUserID'] = 'usuário'
        o.s('senha€'); exp['SMTPPassword'] = 'senha€'
        o.u8(1); exp['FinalAction'] = 1
    if legacy:
        o.u8(0); exp['FinalAction'] = 0
    o.u32(77); exp['LogReportLimit'] = 77
    o.u32(9); exp['TerminateThreshold'] = 9
    o.s('a@b.example;c@d.example'); exp['MailRecipients'] = 'a@b.example;c@d.example'
    o.s('Erro em %_MainModuleName%'); exp['MailSubject'] = 'Erro em %_MainModuleName%'
    o.u8(3); exp['MailDeliveryKind'] = (2 if v < 450 else 3)
    fields = bytes([0x5A, 0xC3, 0x0F, 0x81, 0x7E, 0x24])
    if v >= 6000:
        o.b += fields; exp['ReportFields'] = fields.hex()
    elif v >= 500:
        o.b += fields[:5]; exp['ReportFields'] = widen(fields[:5], v)
    else:
        o.b += fields[:4]; exp['ReportFields'] = widen(fields[:4], v)
    if v < 450:
        o.u8(0xEE)
    o.s('/var/log/veldorin/'); exp['LogFilePath'] = '/var/log/veldorin/'
    if v >= 500:
        o.u8(4); exp['WebDeliveryKind'] = 4
        for i in range(3):
            o.s('web %d' % i); exp['WebString%d' % i] = 'web %d' % i
        o.u32(123456); exp['WebNumber'] = 123456
        o.s('a.txt;b.txt'); exp['AttachedFiles'] = 'a.txt;b.txt'
        o.u16(0x0357)
        exp['DeliverySwitches'] = 0x0357 & ~(1 << 9) if legacy else 0x0357
        if legacy:
            o.u8(0xA5); exp['DialogOptions'] = 0xA5
        else:
            o.u16(0x1A5); exp['DialogOptions'] = 0x1A5
        o.u32(30); exp['AutoCloseTime'] = 30
        o.s('dialog'); exp['DialogString'] = 'dialog'
        o.s('<p><%HTML_TAG%></p>\r\n'); exp['HTMLPageTemplate'] = '<p><%HTML_TAG%></p>'
        o.u8(0x03); exp['ThreadSwitches'] = 0x13 if legacy else 0x03
        if legacy:
            o.u8(0xC1); exp['BehaviourSwitches'] = 0xC1
        else:
            o.u16(0x1C1); exp['BehaviourSwitches'] = 0x1C1
            o.u8(44); exp['StoredOnlyNumber'] = 44
        o.u8(1); exp['ErrorCountMode'] = 1
        o.u32(20); exp['ErrorHistorySize'] = 20
        o.u32(5); exp['ErrorCountNumber'] = 5
    if not legacy:
        o.u8(9); exp['GeneralSwitches'] = 9
        o.u8(1); exp['ReportSwitch'] = 1
        o.s('proxy.local'); exp['ProxyHost'] = 'proxy.local'
        o.s('puser'); exp['ProxyUserID'] = 'puser'
        o.s('ppass'); exp['ProxyPassword'] = 'ppass'
        o.u16(3128); exp['ProxyPort'] = 3128
        for i in range(6):
            o.s('tracker %d' % i); exp['TrackerString%d' % i] = 'tracker %d' % i
        o.s('zipsenha'); exp['ZipPassword'] = 'zipsenha'
    filters = [('EConvertError', '', 1, 3, 0, 1, 2), ('EAccessViolation', 'at address', 0, 1, 2, 0, 0)]
    o.u32(len(filters)); exp['FilterCount'] = len(filters)
    for n, (cls, msg, active, kind, handler, action, fourth) in enumerate(filters):
        if not legacy:
            o.u8(active)
        o.s(cls)
        o.s(msg)
        if legacy:
            active, kind, handler, action, fourth = 1, 2, (2 if msg else 0), 0, 0
        else:
            for b in (kind, handler, action, fourth):
                o.u8(b)
        exp['Filter%d' % n] = '%s|%s|%d|%d|%d|%d|%d' % (cls, msg, active, kind, handler, action, fourth)
    o.s('Corpo\r\nda mensagem'); exp['MailBody'] = 'Corpo\r\nda mensagem'
    texts = {}
    for i in range(TEXT_COUNT):
        if legacy and i == 68:
            o.s('dropped text')
        if legacy and text_absent(i, v):
            continue
        value = 'Texto %d çé' % i
        o.s(value)
        texts[i] = value
    if freeze_text:
        texts[156] = freeze_text
    if not legacy:
        o.s('Português'); exp['Language'] = 'Português'
    with open(sys.argv[2], 'wb') as f:
        f.write(o.b)
    for k, val in sorted(exp.items()):
        if val is None:
            continue
        if isinstance(val, str) and k != 'ReportFields' and not k.startswith('Filter'):
            val = val.encode('utf-8').hex()
        print('%s\t%s' % (k, val))
    for i, val in sorted(texts.items()):
        print('Text%d\t%s' % (i, val.encode('utf-8').hex()))
    print('Absent\t%s' % ','.join(str(i) for i in range(TEXT_COUNT) if i not in texts))


if __name__ == '__main__':
    main()
