#!/usr/bin/env python3
"""Writes the small documents the loader tests open into tests/fixtures/documents/.

Run again after changing it: /usr/bin/python3 tools/make_document_fixtures.py
Every file is built here from nothing (standard library only), so the fixtures show exactly the
structure a test relies on and nothing else.
"""

import os
import zipfile
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures", "documents")


def pdf(pages):
    """A PDF whose pages have the given content streams; each may use font /F1 (Helvetica)
    and image /Im1 (a 2x2 grey picture)."""
    objects = []

    def add(body):
        objects.append(body)
        return len(objects)

    catalog = add(None)
    page_tree = add(None)
    font = add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    pixels = zlib.compress(bytes([0, 255, 255, 0]))
    image = add(b"<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                b"/BitsPerComponent 8 /Filter /FlateDecode /Length %d >>\nstream\n" % len(pixels) + pixels +
                b"\nendstream")
    kids = []
    for content in pages:
        stream = add(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
        kids.append(add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 300 200] /Contents %d 0 R "
                        b"/Resources << /Font << /F1 %d 0 R >> /XObject << /Im1 %d 0 R >> >> >>"
                        % (page_tree, stream, font, image)))
    objects[catalog - 1] = b"<< /Type /Catalog /Pages %d 0 R >>" % page_tree
    objects[page_tree - 1] = (b"<< /Type /Pages /Count %d /Kids [" % len(kids) +
                              b" ".join(b"%d 0 R" % k for k in kids) + b"] >>")
    return serialize_pdf(objects, catalog)


def serialize_pdf(objects, catalog=1):
    """The PDF file of `objects` (object 1 first), with its cross-reference table."""
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, catalog, xref)
    return bytes(out)


def nested_forms_pdf(depth, copies):
    """One page whose drawing nests `depth` form XObjects, each drawing the one inside it `copies`
    times, around one word: copies ** depth words drawn from a file of about 2 KB."""
    objects = [None, None, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]  # 1 catalog, 2 pages, 3 font
    word = b"BT /F1 1 Tf 0 0 Td (word) Tj ET"
    objects.append(b"<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /Font << /F1 3 0 R >> >> "
                   b"/Length %d >>\nstream\n" % len(word) + word + b"\nendstream")
    for level in range(1, depth + 1):
        inner = len(objects)  # the object number of the form one level down
        body = b" ".join([b"/Fm Do"] * copies)
        objects.append(b"<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /Fm %d 0 R >> >> "
                       b"/Length %d >>\nstream\n" % (inner, len(body)) + body + b"\nendstream")
    outer = len(objects)
    content = b"/Fm Do"
    objects.append(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
    stream = len(objects)
    objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents %d 0 R "
                   b"/Resources << /XObject << /Fm %d 0 R >> >> >>" % (stream, outer))
    page = len(objects)
    objects[0] = b"<< /Type /Catalog /Pages 2 0 R >>"
    objects[1] = b"<< /Type /Pages /Count 1 /Kids [%d 0 R] >>" % page
    return serialize_pdf(objects)


def text_page(line):
    return b"BT /F1 14 Tf 20 150 Td (" + line + b") Tj ET"


PICTURE_PAGE = b"q 200 0 0 100 50 50 cm /Im1 Do Q"


def epub(path, files, container_path="OEBPS/content.opf"):
    with zipfile.ZipFile(path, "w") as book:
        # The mimetype entry comes first and is stored, as the EPUB container format asks.
        book.writestr("mimetype", "application/epub+zip", compress_type=zipfile.ZIP_STORED)
        book.writestr("META-INF/container.xml",
                      '<?xml version="1.0"?>\n'
                      '<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">'
                      '<rootfiles><rootfile full-path="%s" media-type="application/oebps-package+xml"/>'
                      '</rootfiles></container>' % container_path, compress_type=zipfile.ZIP_DEFLATED)
        for name, content in files:
            book.writestr(name, content, compress_type=zipfile.ZIP_DEFLATED)


def package(manifest, spine):
    items = "".join('<item id="%s" href="%s" media-type="%s"/>' % item for item in manifest)
    refs = "".join('<itemref idref="%s"%s/>' % (idref, "" if linear else ' linear="no"') for idref, linear in spine)
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="id">'
            '<metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>Fixture</dc:title></metadata>'
            '<manifest>%s</manifest><spine>%s</spine></package>' % (items, refs))


def chapter(body, doctype="<!DOCTYPE html>"):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n%s\n'
            '<html xmlns="http://www.w3.org/1999/xhtml"><head><title>Not read</title>'
            '<style>p { color: red }</style></head><body>%s</body></html>' % (doctype, body))


XHTML = "application/xhtml+xml"

BILLION_LAUGHS = ('<?xml version="1.0"?>\n<!DOCTYPE html [\n<!ENTITY lol "lol">\n' +
                  "".join('<!ENTITY lol%d "%s">\n' % (i, ("&lol%d;" % (i - 1) if i > 1 else "&lol;") * 10)
                          for i in range(1, 10)) +
                  ']>\n<html xmlns="http://www.w3.org/1999/xhtml"><body><p>&lol9;</p></body></html>')


def two_column_page(left, right):
    """A page of two columns of lines, drawn row by row (left, right, left, right…) so that the
    order of the drawing is not the order of reading."""
    ops = [b"BT /F1 9 Tf"]
    for row, (a, b) in enumerate(zip(left, right)):
        y = 170 - row * 12
        ops.append(b"1 0 0 1 20 %d Tm (%s) Tj 1 0 0 1 160 %d Tm (%s) Tj" % (y, a, y, b))
    ops.append(b"ET")
    return b" ".join(ops)


def main():
    os.makedirs(OUT, exist_ok=True)

    def write(name, data):
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)

    write("two-pages.pdf", pdf([text_page(b"The first page speaks."), text_page(b"The second page follows.")]))
    write("scanned.pdf", pdf([PICTURE_PAGE, PICTURE_PAGE]))
    write("two-columns.pdf", pdf([two_column_page(
        [b"The left column starts", b"and goes on down", b"to its own end."],
        [b"Then the right column", b"is read after it", b"to the last line."])]))
    # A page that draws one word a million times through six nested forms, in 2 KB.
    write("nested-forms.pdf", nested_forms_pdf(depth=6, copies=10))

    # Two chapters whose spine order differs from the manifest's and from the file names', a
    # non-linear note that is not read, a picture in the spine, an EPUB 2 style chapter that uses
    # &nbsp; from the (never loaded) XHTML DTD, and names that need percent-decoding.
    epub(os.path.join(OUT, "two-chapters.epub"), [
        ("OEBPS/content.opf", package(
            [("c2", "text/b%20chapter.xhtml", XHTML), ("c1", "text/a.xhtml", XHTML), ("note", "note.xhtml", XHTML),
             ("pic", "cover.png", "image/png")],
            [("pic", True), ("c1", True), ("note", False), ("c2", True)])),
        ("OEBPS/text/a.xhtml", chapter('<h1>Chapter One</h1><p>It begins&#160;here. <b>Bold</b> move.</p>'
                                       '<script>var hidden = "<p>no</p>";</script>')),
        ("OEBPS/text/b chapter.xhtml", chapter("<h1>Chapter Two</h1><p>It ends&nbsp;there.</p>",
                                               '<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.1//EN" '
                                               '"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd">')),
        ("OEBPS/note.xhtml", chapter("<p>A note off the reading path.</p>")),
        ("OEBPS/cover.png", b"\x89PNG not really"),
    ])

    # A spine that climbs out of the container.
    epub(os.path.join(OUT, "escaping-path.epub"), [
        ("OEBPS/content.opf", package([("c1", "../../etc/passwd", XHTML)], [("c1", True)])),
    ])
    # A chapter that declares the "billion laughs" entities.
    epub(os.path.join(OUT, "billion-laughs.epub"), [
        ("OEBPS/content.opf", package([("c1", "laughs.xhtml", XHTML)], [("c1", True)])),
        ("OEBPS/laughs.xhtml", BILLION_LAUGHS),
    ])
    # A spine that names a chapter the archive does not hold.
    epub(os.path.join(OUT, "missing-chapter.epub"), [
        ("OEBPS/content.opf", package([("c1", "gone.xhtml", XHTML)], [("c1", True)])),
    ])
    # A chapter whose 60 MB of markup packs into a few kilobytes.
    with zipfile.ZipFile(os.path.join(OUT, "zip-bomb.epub"), "w") as book:
        book.writestr("mimetype", "application/epub+zip")
        book.writestr("META-INF/container.xml",
                      '<container xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles>'
                      '<rootfile full-path="content.opf"/></rootfiles></container>')
        book.writestr("content.opf", package([("c1", "bomb.xhtml", XHTML)], [("c1", True)]))
        book.writestr("bomb.xhtml", b"<p>" + b" " * 60_000_000 + b"</p>", compress_type=zipfile.ZIP_DEFLATED,
                      compresslevel=9)

    # A reading order of a million entries, all naming one chapter, in about 50 KB.
    million = package([("c1", "c.xhtml", XHTML)], [("c1", True)]).replace(
        '<itemref idref="c1"/>', '<itemref idref="c1"/>' * 1_000_000)
    epub(os.path.join(OUT, "million-parts.epub"), [
        ("OEBPS/content.opf", million),
        ("OEBPS/c.xhtml", chapter("<p>Again.</p>")),
    ])

    write("page.html", b'<!DOCTYPE html><html><head><meta charset="windows-1252"><title>Not read</title>'
                       b'<style>body { x: "<p>" }</style></head><body><h1>Caf\xe9 news</h1>'
                       b'<p>One &amp; two &lt;3 &#x41;&#66; &unknown; a < b.</p><!-- <p>hidden</p> -->'
                       b'<ul><li>first</li><li>second</li></ul><script>document.write("<p>no</p>")</script>'
                       b'<p>Last   line\n  wraps.</p></body></html>')


if __name__ == "__main__":
    main()
