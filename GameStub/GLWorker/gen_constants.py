# Writes the OpenGL enumerant pairs of the given headers, in header order, as C++ table rows;
# a name seen before is dropped.
import re, sys
out, headers = sys.argv[1], sys.argv[2:]
pat = re.compile(r'^\s*#\s*define\s+(GL_[A-Za-z0-9_]+)\s+(0x[0-9A-Fa-f]+|[0-9]+)[uUlL]*\s*$')
seen, rows = set(), []
for h in headers:
    with open(h, encoding='latin-1') as f:
        for line in f:
            m = pat.match(line)
            if not m:
                continue
            name, value = m.group(1), int(m.group(2), 0)
            if name.lower() in seen or value > 0xFFFFFFFF:
                continue
            seen.add(name.lower())
            rows.append('{"%s", 0x%Xu},\n' % (name, value))
with open(out, 'w') as f:
    f.writelines(rows)
