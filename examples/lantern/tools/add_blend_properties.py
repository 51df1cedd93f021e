#!/usr/bin/env python3
"""Adds string custom properties to objects and collections of a Blender 5 .blend file.

    add_blend_properties.py IN.blend OUT.blend 'GRCollection:class_name=Level' 'OBCube:node_id=player' ...

Blender itself stores a custom property as an IDProperty record in the ID's property group. This script does the
same without Blender: it appends one new IDProperty record (and its text) per property, links it at the head of
the ID's group (making the group when the ID has none) and writes the file zstd-compressed. Every other byte of the
file stays as it was. The runtime reads "class_name", "node_id" and the other game keys from such properties.
"""
import re
import struct
import subprocess
import sys
import tempfile

ZSTD_MAGIC = b"\x28\xb5\x2f\xfd"
HEAD = 32  # code[4], int32 SDNA index, uint64 old address, int64 length, int64 count
IDP_STRING = 0
IDP_GROUP = 6


def read_file(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] == ZSTD_MAGIC:
        data = subprocess.run(["zstd", "-dcq", path], capture_output=True, check=True).stdout
    if data[:7] != b"BLENDER" or data[7:9] != b"17":
        sys.exit(f"{path}: not a Blender 5 .blend file")
    return bytearray(data)


def blocks(data):
    pos, out = 17, []
    while pos + HEAD <= len(data):
        code = bytes(data[pos:pos + 4])
        sdna, = struct.unpack_from("<i", data, pos + 4)
        addr, length, count = struct.unpack_from("<Qqq", data, pos + 8)
        out.append({"code": code, "sdna": sdna, "addr": addr, "len": length, "count": count, "head": pos,
                    "body": pos + HEAD})
        if code == b"ENDB":
            break
        pos += HEAD + length
    return out


def catalogue(data, all_blocks):
    dna = [b for b in all_blocks if b["code"] == b"DNA1"][-1]
    d = bytes(data[dna["body"]:dna["body"] + dna["len"]])
    pos = 8

    def strings(pos):
        count, = struct.unpack_from("<i", d, pos)
        pos += 4
        items = []
        for _ in range(count):
            end = d.index(b"\0", pos)
            items.append(d[pos:end].decode())
            pos = end + 1
        return items, (pos + 3) & ~3

    names, pos = strings(pos)
    types, pos = strings(pos + 4)
    lengths = struct.unpack_from(f"<{len(types)}H", d, pos + 4)
    pos = (pos + 4 + 2 * len(types) + 3) & ~3
    count, = struct.unpack_from("<i", d, pos + 4)
    pos += 8
    structs = []
    for _ in range(count):
        type_index, field_count = struct.unpack_from("<HH", d, pos)
        pos += 4
        fields = []
        for _ in range(field_count):
            ft, fn = struct.unpack_from("<HH", d, pos)
            pos += 4
            fields.append((ft, names[fn]))
        structs.append((types[type_index], fields))

    def layout(name):
        for index, (struct_name, fields) in enumerate(structs):
            if struct_name != name:
                continue
            offsets, offset = {}, 0
            for ft, fname in fields:
                size = 8 if fname.startswith("*") or fname.startswith("(*") else lengths[ft]
                for dim in re.findall(r"\[(\d+)\]", fname):
                    size *= int(dim)
                offsets[re.sub(r"\[.*", "", fname.lstrip("*"))] = offset
                offset += size
            return index, offsets, lengths[types.index(name)]
        sys.exit(f"the file's catalogue has no struct {name}")

    return layout


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    data = read_file(sys.argv[1])
    all_blocks = blocks(data)
    layout = catalogue(data, all_blocks)
    _, id_fields, _ = layout("ID")
    prop_index, prop, prop_size = layout("IDProperty")
    data_at = prop["data"]  # IDPropertyData: pointer at +0, group.first at +8, group.last at +16

    ids = {}
    for b in all_blocks:
        if b["code"][:2] in (b"OB", b"GR") and b["len"] >= id_fields["properties"] + 8:
            name_at = b["body"] + id_fields["name"]
            ids[bytes(data[name_at:name_at + 258]).split(b"\0")[0].decode()] = b
    next_addr = max(b["addr"] for b in all_blocks) + 0x1000
    appended = bytearray()

    def new_block(body, sdna):
        nonlocal next_addr
        addr = next_addr
        next_addr += (len(body) + 0x10f) & ~0xf
        appended.extend(b"DATA" + struct.pack("<iQqq", sdna, addr, len(body), 1) + body)
        return addr

    def record(kind, name, next_ptr, pointer=0, first=0, length=0):
        body = bytearray(prop_size)
        struct.pack_into("<Q", body, prop["next"], next_ptr)
        body[prop["type"]] = kind
        body[prop["name"]:prop["name"] + len(name)] = name.encode()
        struct.pack_into("<QQQ", body, data_at, pointer, first, first)
        struct.pack_into("<i", body, prop["len"], length)
        return body

    # Group records made here, by ID name: their bodies are rewritten when a second property joins them.
    groups = {}
    for arg in sys.argv[3:]:
        match = re.fullmatch(r"([^:]+):([A-Za-z0-9_]{1,63})=(.*)", arg)
        if not match or match.group(1) not in ids:
            sys.exit(f"bad property '{arg}': want IDNAME:key=value with an ID of {sorted(ids)}")
        id_name, key, value = match.groups()
        props_at = ids[id_name]["body"] + id_fields["properties"]
        group_addr, = struct.unpack_from("<Q", data, props_at)
        text = value.encode() + b"\0"
        text_addr = new_block(text, 0)
        if group_addr == 0:
            item = new_block(record(IDP_STRING, key, 0, text_addr, length=len(text)), prop_index)
            group_addr = new_block(bytes(prop_size), prop_index)  # placeholder, filled below
            groups[id_name] = (group_addr, item)
            struct.pack_into("<Q", data, props_at, group_addr)
        elif id_name in groups:
            group_addr, first = groups[id_name]
            item = new_block(record(IDP_STRING, key, first, text_addr, length=len(text)), prop_index)
            groups[id_name] = (group_addr, item)
        else:
            group = next(b for b in all_blocks if b["addr"] == group_addr)
            first, = struct.unpack_from("<Q", data, group["body"] + data_at + 8)
            item = new_block(record(IDP_STRING, key, first, text_addr, length=len(text)), prop_index)
            struct.pack_into("<Q", data, group["body"] + data_at + 8, item)
    out = bytes(data)
    endb = [b for b in all_blocks if b["code"] == b"ENDB"][0]["head"]
    for id_name, (group_addr, first) in groups.items():
        body = record(IDP_GROUP, "", 0, first=first)
        marker = struct.pack("<iQ", prop_index, group_addr)
        at = appended.find(b"DATA" + marker)
        appended[at + HEAD:at + HEAD + prop_size] = body
    out = out[:endb] + bytes(appended) + out[endb:]
    # Stored zstd-compressed, as Blender does (from a file, so that the frame states its content size, which
    # the runtime requires): the runtime reads both forms.
    with tempfile.NamedTemporaryFile(suffix=".blend") as raw:
        raw.write(out)
        raw.flush()
        subprocess.run(["zstd", "-19", "-q", "-f", raw.name, "-o", sys.argv[2]], check=True)


if __name__ == "__main__":
    main()
