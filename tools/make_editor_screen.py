#!/usr/bin/env python3
"""Makes src/sysop/user_editor_screen.inc: the user editor's background as a
crunched screen image, and the editor's enciphered texts.

The layout below is the one place to change the editor's screen; run this
script from the source tree's top and rebuild. The value places must stay
where src/sysop/user_editor.cpp draws the values.
"""
import sys

COLS, ROWS = 80, 25
FRAME, LABEL, SEPARATOR = 0x19, 0x1F, 0x17
SHADE = 0xB1

cells = [[(ord(' '), FRAME) for _ in range(COLS)] for _ in range(ROWS)]


def put(col, row, text, attr):
    """Cells from (col, row) on, both from 1; text is code page 437 bytes."""
    if isinstance(text, str):
        text = text.encode('latin-1')
    for i, b in enumerate(text):
        cells[row - 1][col - 1 + i] = (b, attr)


def label(colon_col, row, text):
    """A label ending in " :" with its colon at colon_col."""
    text += ' :'
    put(colon_col - len(text) + 1, row, text, LABEL)


def shade(col, row, n):
    put(col, row, bytes([SHADE]) * n, LABEL)


def pieces(col, row, n, sep):
    """n two-cell places with a separator between them."""
    for k in range(n):
        shade(col + 3 * k, row, 2)
        if k + 1 < n:
            put(col + 3 * k + 2, row, sep, SEPARATOR)


# The frame: single vertical and double horizontal lines, the title on row 1.
put(1, 1, b'\xD5' + b'\xCD' * 64 + b'\xB5 Edit user \xC6' + b'\xCD\xB8', FRAME)
for r in range(2, ROWS):
    put(1, r, b'\xB3', FRAME)
    put(COLS, r, b'\xB3', FRAME)
put(1, ROWS, b'\xD4' + b'\xCD' * 78 + b'\xBE', FRAME)

# Left column: values at 13.
left = [('Name', 35), ('Handle', 35), ('Location', 25), ('Password', 0), ('Security', 5),
        ('Home#', 15), ('Data#', 15), ('A Flags', 0), ('B Flags', 0), ('C Flags', 0),
        ('D Flags', 0), ('Credit', 7), ('Pending', 7), ('Group', 5), ('Sex', 0)]
for i, (text, places) in enumerate(left):
    label(11, 2 + i, text)
    shade(13, 2 + i, places)
put(13, 5, b'\xFE YEAH RIGHT \xFE\xB1\xB1', LABEL)
for r in range(9, 13):
    put(13, r, '--------', SEPARATOR)

# Bottom: values at 11.
put(3, 18, 'Fwd   :', LABEL)
shade(11, 18, 35)
for i, (text, places) in enumerate([('Addr1', 50), ('Addr2', 50), ('Addr3', 50), ('Comnt', 66)]):
    label(9, 19 + i, text)
    shade(11, 19 + i, places)

# Middle: the time and the dates at 41, the counters at 44.
label(39, 6, 'Last time')
pieces(41, 6, 2, ':')
for i, text in enumerate(['Last date', '1st date', 'Sub date', 'Birthdate']):
    label(39, 7 + i, text)
    pieces(41, 7 + i, 3, '-')
for i, (text, places) in enumerate([('Time Used', 6), ('Screen Length', 5), ('Last pwd change', 3),
                                    ('Last DOB check', 3)]):
    label(42, 11 + i, text)
    shade(44, 11 + i, places)
label(42, 15, 'Date format')
pieces(44, 15, 3, '-')

# Right: values at 72.
put(64, 2, 'Flags : <ENTER>', LABEL)
right = [('Uploads', 7), ('Dnloads', 7), ('UploadK', 7), ('DnloadK', 7), ('TodayK', 7),
         ('Messages posted', 5), ('High msg read', 7), ('Number of calls', 7), ('Last msg area', 3),
         ('Last file area', 5), ('Last file group', 5), ('Last msg group', 5), ('Protocol', 1),
         ('Language', 3)]
for i, (text, places) in enumerate(right):
    label(70, 3 + i, text)
    shade(72, 3 + i, places)

put(9, 24, '[TAB] Next field', LABEL)
put(31, 24, '[SHIFT-TAB] Previous field', LABEL)
put(62, 24, '[ESC] SAVE & EXIT', LABEL)


def crunch():
    out = []
    attr = 0
    for r, row in enumerate(cells):
        if r > 0:
            out.append(24)
        c = 0
        while c < COLS:
            ch, a = row[c]
            if a & 0x0F != attr & 0x0F:
                out.append(a & 0x0F)
            if a & 0x70 != attr & 0x70:
                out.append(16 + ((a >> 4) & 7))
            if a & 0x80 != attr & 0x80:
                out.append(27)
            attr = a
            n = 1
            while c + n < COLS and row[c + n] == (ch, a) and n < 256:
                n += 1
            if ch == ord(' ') and n >= 2:
                out += [25, n - 1]
            elif n >= 4:
                out += [26, n - 1, ch]
            else:
                n = 1
                assert ch >= 32
                out.append(ch)
            c += n
    return out


def encipher(text):
    """The kit's text cipher; it is its own inverse (decode_text)."""
    state = 0x56584F43
    out = []
    for b in text.encode('latin-1'):
        state = (state * 1103515245 + 12345) & 0xFFFFFFFF
        out.append(b ^ (0x80 | ((state >> 16) & 0x7F)))
    return out


# The editor's texts, enciphered as the kit stores its texts.
TEXTS = [
    ('kRecordFileName', 'EXITINFO.BBS', 'the record file the editor reads and rewrites'),
    ('kSaveQuestion', 'Save Y/N?', 'the save question; the answer goes after it'),
    ('kSexUnknown', 'Unknown', 'the names of Sex 0, 1 and 2, all as wide'),
    ('kSexMale', 'Male   ', None),
    ('kSexFemale', 'Female ', None),
    ('kDateFormat0', 'DD-MM-YY', 'the names of DateFormat 0 to 3'),
    ('kDateFormat1', 'MM-DD-YY', None),
    ('kDateFormat2', 'YY-MM-DD', None),
    ('kDateFormat3', 'YY-DD-MM', None),
    ('kWindowTop', '\xD5' + '\xCD' * 24 + '\xB8', "the attribute window's frame lines"),
    ('kWindowSide', '\xB3' + ' ' * 24 + '\xB3', None),
    ('kWindowBottom', '\xD4' + '\xCD' * 24 + '\xBE', None),
]


def c_bytes(values, indent):
    lines, line = [], indent
    for v in values:
        item = f'{v},'
        if len(line) + len(item) + 1 > 100:
            lines.append(line.rstrip())
            line = indent
        line += item + ' '
    lines.append(line.rstrip())
    return '\n'.join(lines)


def main():
    image = crunch()
    out = ['// Made by tools/make_editor_screen.py: the user editor\'s background as a',
           '// crunched screen image, and its enciphered texts. Edit the script, not this.',
           '',
           f'constexpr std::uint8_t kEditorScreen[{len(image)}] = {{',
           c_bytes(image, '    '),
           '};']
    for name, text, comment in TEXTS:
        if comment:
            out += ['', f'// {comment[0].upper() + comment[1:]}.']
        values = encipher(text)
        out.append(f'constexpr std::uint8_t {name}[{len(values)}] = {{{", ".join(str(v) for v in values)}}};')
    path = sys.argv[1] if len(sys.argv) > 1 else 'src/sysop/user_editor_screen.inc'
    with open(path, 'w') as f:
        f.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
