#!/usr/bin/python3
"""Prepares one of the watch's font files from Debian's font packages.

The font manager opens every face with a byte pool of its own and reads files through the
virtual file system, so FreeType copies the tables it needs into that pool: each face is cut
to what the watch shows so that it opens within the pool, and only English name records are
kept (the manager copies the low byte of each UTF-16 unit, so a localised name would arrive
garbled).

Usage:
  build_font.py opensans SOURCE.ttf OUT.ttf
  build_font.py cjk SOURCE.ttc INDEX {jp|kr|sc|tc|all} POSTSCRIPT_NAME OUT
  build_font.py emoji SOURCE.ttf OUT.ttf STRIKE...

Cutting the large faces takes minutes of CPU time and every new build folder needs them, so each
result is kept in a cache folder ($ZV_FONT_CACHE, by default $XDG_CACHE_HOME/velqor-sim/fonts or
~/.cache/velqor-sim/fonts) under a digest of this script, the font libraries' versions, the
arguments and the source font's bytes: a change to any of them builds the file again.
"""

import copy
import hashlib
import io
import logging
import os
import sys
import tempfile

from fontTools import subset
from fontTools.ttLib import TTCollection, TTFont

ENGLISH_US = 0x409

# A format 0 kerning subtable keeps its length in 16 bits: beyond this many pairs the length
# wraps and FreeType reads only as many pairs as the wrapped length holds.
KERN_PAIRS_MAX = (0xFFFF - 14) // 6


def english_names_only(font):
    name = font["name"]
    name.names = [
        r for r in name.names
        if (r.platformID == 3 and r.langID == ENGLISH_US) or (r.platformID == 1 and r.langID == 0)
    ]


def set_name(font, name_id, text):
    name = font["name"]
    for r in name.names:
        if r.nameID == name_id:
            r.string = text
    if name.getName(name_id, 3, 1, ENGLISH_US) is None:
        name.setName(text, name_id, 3, 1, ENGLISH_US)


def script_of(code):
    if 0x370 <= code < 0x400:
        return "greek"
    if 0x400 <= code < 0x530:
        return "cyrillic"
    return "latin"


def trim_kerning(font):
    """Keeps kerning pairs within one script, the largest first, as many as one subtable holds."""
    if "kern" not in font:
        return
    table = font["kern"].kernTables[0]
    first_code = {}
    for code, glyph in sorted(font.getBestCmap().items()):
        first_code.setdefault(glyph, code)
    pairs = [
        (pair, value) for pair, value in table.kernTable.items()
        if pair[0] in first_code and pair[1] in first_code
        and script_of(first_code[pair[0]]) == script_of(first_code[pair[1]])
    ]
    pairs.sort(key=lambda item: -abs(item[1]))
    table.kernTable = dict(pairs[:KERN_PAIRS_MAX])
    font["kern"].kernTables = [table]


# Open Sans: PostScript names of the form Family-Style, the family without its weight word (so
# that weight and style choose among all faces of "Open Sans" and of "Open Sans Condensed"), tables FreeType does not read
# dropped and the kerning cut to what one subtable holds.
OPEN_SANS_POSTSCRIPT = {
    "OpenSans": "OpenSans-Regular",
    "OpenSansLight-Italic": "OpenSans-LightItalic",
}


def build_open_sans(source, out):
    font = TTFont(source)
    english_names_only(font)
    name = font["name"]
    postscript = name.getDebugName(6)
    set_name(font, 6, OPEN_SANS_POSTSCRIPT.get(postscript, postscript))
    family = name.getDebugName(1)
    if family.endswith(" Light") or family.endswith(" Semibold") or family.endswith(" Extrabold"):
        family = family.rsplit(" ", 1)[0]
    set_name(font, 1, family)
    trim_kerning(font)
    for tag in ("DSIG", "GPOS", "GSUB", "GDEF", "hdmx", "LTSH", "VDMX"):
        if tag in font:
            del font[tag]
    font.save(out)


def decode_pairs(codec, leads, trails):
    out = set()
    for lead in leads:
        for trail in trails:
            try:
                text = bytes([lead, trail]).decode(codec)
            except UnicodeDecodeError:
                continue
            if len(text) == 1:
                out.add(ord(text))
    return out


def ideographs(codes):
    return {c for c in codes if 0x3400 <= c <= 0x9FFF or 0xF900 <= c <= 0xFAFF}


def cjk_characters(kind):
    """The characters a CJK face keeps: Latin, punctuation, kana and the first level of the
    national character set (the common ideographs, or the common Hangul syllables)."""
    common = set(range(0x20, 0x7F)) | set(range(0xA0, 0x100)) | set(range(0x2000, 0x2070))
    common |= set(range(0x3000, 0x3100)) | set(range(0x31F0, 0x3200)) | set(range(0xFF00, 0xFFF0))
    sets = {
        "jp": lambda: ideographs(decode_pairs("euc_jp", range(0xB0, 0xD0), range(0xA1, 0xFF))),
        "sc": lambda: ideographs(decode_pairs("gb2312", range(0xB0, 0xD8), range(0xA1, 0xFF))),
        "tc": lambda: ideographs(decode_pairs(
            "big5", range(0xA4, 0xC7), list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF)))),
        "kr": lambda: {c for c in decode_pairs("euc_kr", range(0xB0, 0xC9), range(0xA1, 0xFF))
                       if 0xAC00 <= c <= 0xD7A3} | set(range(0x3130, 0x3190)),
    }
    if kind == "all":
        chosen = set()
        for make in sets.values():
            chosen |= make()
    else:
        chosen = sets[kind]()
    return common | chosen


def build_cjk(source, index, kind, postscript, out):
    font = TTCollection(source).fonts[index]
    options = subset.Options()
    options.layout_features = []
    options.name_languages = [ENGLISH_US]
    options.notdef_outline = True
    # Local and global subroutines are loaded whole into the font pool; plain charstrings are
    # read glyph by glyph from the file.
    options.desubroutinize = True
    options.drop_tables += ["BASE", "VORG", "vhea", "vmtx", "GDEF", "GPOS", "GSUB"]
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=cjk_characters(kind))
    subsetter.subset(font)
    english_names_only(font)
    full = postscript.replace("-", " ")
    set_name(font, 6, postscript)
    set_name(font, 4, full)
    set_name(font, 3, postscript)
    font.save(out)


def png_resized(data, scale):
    from PIL import Image  # only the emoji step needs it
    image = Image.open(io.BytesIO(data)).convert("RGBA")
    width = max(1, round(image.width * scale))
    height = max(1, round(image.height * scale))
    resized = image.resize((width, height), Image.LANCZOS)
    buffer = io.BytesIO()
    resized.save(buffer, format="PNG", optimize=True)
    return buffer.getvalue(), width, height


def scaled(value, scale):
    return int(round(value * scale))


def build_emoji(source, out, strikes):
    """Single-code-point emoji only (no ligature table: text is not shaped), with the one
    large strike replaced by small ones that suit the display."""
    font = TTFont(source)
    options = subset.Options()
    options.layout_features = []
    options.name_languages = [ENGLISH_US]
    options.drop_tables += ["GSUB"]
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=font.getBestCmap().keys())
    subsetter.subset(font)
    english_names_only(font)

    cblc = font["CBLC"]
    cbdt = font["CBDT"]
    source_strike = cblc.strikes[0]
    source_data = cbdt.strikeData[0]
    source_ppem = source_strike.bitmapSizeTable.ppemY
    new_strikes = []
    new_data = []
    for ppem in strikes:
        scale = ppem / source_ppem
        # The memo keeps the font itself out of the copies (records point back to it).
        strike = copy.deepcopy(source_strike, {id(font): font})
        size = strike.bitmapSizeTable
        size.ppemX = size.ppemY = ppem
        for metrics in (size.hori, size.vert):
            metrics.ascender = scaled(metrics.ascender, scale)
            metrics.descender = scaled(metrics.descender, scale)
            metrics.widthMax = scaled(metrics.widthMax, scale)
        data = {}
        for glyph_name, bitmap in source_data.items():
            glyph = copy.deepcopy(bitmap, {id(font): font})
            png, width, height = png_resized(glyph.imageData, scale)
            glyph.imageData = png
            m = glyph.metrics
            m.width = width
            m.height = height
            m.BearingX = scaled(m.BearingX, scale)
            m.BearingY = scaled(m.BearingY, scale)
            m.Advance = scaled(m.Advance, scale)
            data[glyph_name] = glyph
        new_strikes.append(strike)
        new_data.append(data)
    cblc.strikes = new_strikes
    cbdt.strikeData = new_data
    font.save(out)


def cache_folder():
    folder = os.environ.get("ZV_FONT_CACHE")
    if not folder:
        base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
        folder = os.path.join(base, "velqor-sim", "fonts")
    return folder


def cache_key(args, source):
    """The digest of everything the output depends on (args without the output path)."""
    import PIL
    import fontTools
    digest = hashlib.sha256()
    with open(os.path.abspath(__file__), "rb") as f:
        digest.update(f.read())
    digest.update(f"\0{fontTools.version}\0{PIL.__version__}\0".encode())
    digest.update("\0".join(args).encode())
    with open(source, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def copy_file(source, target):
    """Copies through a temporary file renamed at the end, so no reader sees half a file."""
    folder = os.path.dirname(os.path.abspath(target))
    handle, temporary = tempfile.mkstemp(dir=folder, prefix=".font-")
    try:
        with os.fdopen(handle, "wb") as out, open(source, "rb") as f:
            for block in iter(lambda: f.read(1 << 20), b""):
                out.write(block)
        os.replace(temporary, target)
    except BaseException:
        os.unlink(temporary)
        raise


def build(kind, args):
    """Builds one file; args as on the command line after the kind. False on bad arguments."""
    if kind == "opensans" and len(args) == 2:
        build_open_sans(args[0], args[1])
    elif kind == "cjk" and len(args) == 5:
        build_cjk(args[0], int(args[1]), args[2], args[3], args[4])
    elif kind == "emoji" and len(args) >= 3:
        build_emoji(args[0], args[1], [int(s) for s in args[2:]])
    else:
        return False
    return True


def main(argv):
    logging.getLogger("fontTools").setLevel(logging.ERROR)
    if len(argv) < 4 or argv[1] not in ("opensans", "cjk", "emoji"):
        print(__doc__, file=sys.stderr)
        return 2
    kind, args = argv[1], argv[2:]
    out_index = {"opensans": 1, "cjk": 4, "emoji": 1}[kind]
    if out_index >= len(args):
        print(__doc__, file=sys.stderr)
        return 2
    out = args[out_index]
    key = cache_key([kind] + args[:out_index] + args[out_index + 1:], args[0])
    cached = os.path.join(cache_folder(), key[:2], key + os.path.splitext(out)[1])
    if os.path.isfile(cached):
        copy_file(cached, out)
        return 0
    if not build(kind, args):
        print(__doc__, file=sys.stderr)
        return 2
    try:
        os.makedirs(os.path.dirname(cached), exist_ok=True)
        copy_file(out, cached)
    except OSError as error:
        print(f"build_font.py: not cached ({error})", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
