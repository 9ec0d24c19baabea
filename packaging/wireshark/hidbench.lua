-- HidBench: the frames of the maker's card reader (USB 4113:00F0) and converter
-- (4113:00F1) above USB HID.
--
-- Both devices move every frame as a run of feature reports of 8 data bytes: the host
-- sends a request with SET_REPORT, report by report, and reads the reply back with
-- GET_REPORT. This dissector puts the frames together again from their reports and
-- decodes them: the length and the command, the command's parameters, the echo and the
-- reply data, the CRC-8 of converter frames, and the polls that found no reply ready.
--
-- It works on Linux USB captures (usbmon, link type 220) in which the device's descriptor
-- appears (HidBench traces carry it; a capture started before the device was plugged in
-- does too), as it learns from it which device is a reader and which a converter.
--
-- Install: copy this file into Wireshark's personal plugin folder
-- (~/.local/lib/wireshark/plugins on Linux, %APPDATA%\Wireshark\plugins on Windows), or
-- run tshark -X lua_script:hidbench.lua.

local VENDOR = 0x4113
local KIND_BY_PRODUCT = { [0x00F0] = "reader", [0x00F1] = "converter" }
local FRAME_SIZE = 120          -- the bench's frame buffer, as the firmware's
local FRAME_REPORTS = FRAME_SIZE / 8

local band, bxor, rshift, lshift = bit32.band, bit32.bxor, bit32.rshift, bit32.lshift

local READER_COMMANDS = {
    [0x12] = "signal",
    [0x13] = "indicator",
    [0x14] = "GID set",
    [0x15] = "GID read",
    [0x20] = "request",
    [0x21] = "anticollision",
    [0x22] = "select",
    [0x23] = "authenticate",
    [0x26] = "write block",
    [0x27] = "read block",
    [0x2D] = "write parameters",
}
local CONVERTER_COMMANDS = {
    [0x02] = "GID set",
    [0x03] = "GID read",
}
local REQUEST_CODES = { [0x52] = "WUPA: every card, halted ones too", [0x26] = "REQA: idle cards" }
local KEY_TYPES = { [0x60] = "key A", [0x61] = "key B" }

local p = Proto("hidbench", "HidBench reader and converter frames")

local f = {
    device = ProtoField.string("hidbench.device", "Device"),
    direction = ProtoField.string("hidbench.direction", "Direction"),
    report = ProtoField.uint8("hidbench.report", "Report of the frame"),
    reports = ProtoField.uint8("hidbench.reports", "Reports in the frame"),
    report_data = ProtoField.bytes("hidbench.report_data", "Frame bytes in this report"),
    first_report = ProtoField.framenum("hidbench.first_report", "Frame begins in"),
    request_in = ProtoField.framenum("hidbench.request_in", "Request in"),
    frame = ProtoField.bytes("hidbench.frame", "Frame"),
    frame_length = ProtoField.uint8("hidbench.frame_length", "Frame length"),
    length = ProtoField.uint8("hidbench.length", "Length byte"),
    start = ProtoField.uint8("hidbench.start", "Start of a converter frame", base.HEX),
    command = ProtoField.uint8("hidbench.command", "Command", base.HEX),
    echo = ProtoField.uint8("hidbench.echo", "Echo", base.HEX),
    echo_ok = ProtoField.bool("hidbench.echo_ok", "Echo matches the request"),
    command_name = ProtoField.string("hidbench.command_name", "Command name"),
    data_length = ProtoField.uint8("hidbench.data_length", "Data length"),
    data = ProtoField.bytes("hidbench.data", "Data"),
    crc = ProtoField.uint8("hidbench.crc", "CRC-8", base.HEX),
    crc_ok = ProtoField.bool("hidbench.crc_ok", "CRC-8 correct"),
    not_ready = ProtoField.bool("hidbench.not_ready", "Not ready"),
    failed = ProtoField.bool("hidbench.failed", "HID call failed"),
    signal = ProtoField.bytes("hidbench.signal", "Signal bytes"),
    indicator = ProtoField.uint8("hidbench.indicator", "Indicator byte", base.HEX),
    indicator_mode = ProtoField.uint8("hidbench.indicator_mode", "Indicator mode"),
    request_code = ProtoField.uint8("hidbench.request_code", "Request code", base.HEX),
    atqa = ProtoField.uint16("hidbench.atqa", "ATQA", base.HEX),
    uid = ProtoField.bytes("hidbench.uid", "UID"),
    uid_value = ProtoField.uint32("hidbench.uid_value", "UID value", base.HEX),
    sak = ProtoField.uint8("hidbench.sak", "SAK", base.HEX),
    key_type = ProtoField.uint8("hidbench.key_type", "Key type", base.HEX),
    block = ProtoField.uint8("hidbench.block", "Block"),
    key = ProtoField.bytes("hidbench.key", "Key"),
    block_data = ProtoField.bytes("hidbench.block_data", "Block data"),
    param_address = ProtoField.uint8("hidbench.param_address", "Parameter address", base.HEX),
    param_data = ProtoField.bytes("hidbench.param_data", "Parameter data"),
    gid_record = ProtoField.bytes("hidbench.gid_record", "Sealed GID record"),
    gid_time = ProtoField.bytes("hidbench.gid_time", "Stored GID time"),
    gid_time_text = ProtoField.string("hidbench.gid_time_text", "Stored GID time as text"),
    note = ProtoField.string("hidbench.note", "Note"),
}
local fields = {}
for _, v in pairs(f) do fields[#fields + 1] = v end
p.fields = fields

local e = {
    crc = ProtoExpert.new("hidbench.expert.crc_bad", "Wrong CRC-8", expert.group.CHECKSUM, expert.severity.ERROR),
    echo = ProtoExpert.new("hidbench.expert.echo_bad", "Reply does not echo the command", expert.group.RESPONSE_CODE,
                           expert.severity.WARN),
    failed = ProtoExpert.new("hidbench.expert.call_failed", "HID call failed", expert.group.RESPONSE_CODE,
                             expert.severity.ERROR),
    not_ready = ProtoExpert.new("hidbench.expert.not_ready", "Reply not ready yet", expert.group.SEQUENCE,
                                expert.severity.CHAT),
    incomplete = ProtoExpert.new("hidbench.expert.incomplete", "Frame left incomplete", expert.group.SEQUENCE,
                                 expert.severity.WARN),
    too_long = ProtoExpert.new("hidbench.expert.too_long", "Frame longer than the bench's 120 bytes",
                               expert.group.PROTOCOL, expert.severity.WARN),
}
p.experts = { e.crc, e.echo, e.failed, e.not_ready, e.incomplete, e.too_long }

-- CRC-8: polynomial 0x07, initial value 0, no reflection, final value complemented.
local CRC_TABLE = {}
for i = 0, 255 do
    local c = i
    for _ = 1, 8 do
        if band(c, 0x80) ~= 0 then c = band(bxor(lshift(c, 1), 0x07), 0xFF) else c = band(lshift(c, 1), 0xFF) end
    end
    CRC_TABLE[i] = c
end
local function crc8(bytes, first, last)
    local c = 0
    for i = first, last do c = CRC_TABLE[bxor(c, bytes[i])] end
    return bxor(c, 0xFF)
end

-- The frame length by the rule of the device: a converter frame that starts with 0x01 is
-- byte 2 + 4 long; every other frame's byte 0 is its length.
local function frame_length(kind, b)
    if kind == "converter" and b[0] == 0x01 then return b[2] + 4 end
    return b[0]
end
-- A length past the buffer moves the 15 reports it holds, and the frame ends there.
local function reports_for(length)
    if length <= 8 then return 1 end
    return math.min(math.floor((length + 7) / 8), FRAME_REPORTS)
end

-- A stored GID time: the plain block holds each half of the double's little-endian image
-- reversed. Returns the text the bench shows, or nil for a value it shows as nothing.
local function gid_time_text(b, at)
    local m = { b[at + 3], b[at + 2], b[at + 1], b[at], b[at + 7], b[at + 6], b[at + 5], b[at + 4] }
    local sign = m[8] >= 0x80 and -1 or 1
    local exponent = band(m[8], 0x7F) * 16 + rshift(m[7], 4)
    local mantissa = band(m[7], 0x0F)
    for i = 6, 1, -1 do mantissa = mantissa * 256 + m[i] end
    if exponent == 0x7FF then return nil end
    local v
    if exponent == 0 then v = sign * mantissa * 2 ^ -1074
    else v = sign * (1 + mantissa / 2 ^ 52) * 2 ^ (exponent - 1023) end
    if v < 0 or v > 2958465.0 then return nil end
    local seconds = math.floor((v - 25569) * 86400 + 0.5)
    return os.date("!%Y-%m-%d %H:%M:%S", seconds)
end

-- What the dissection learnt, kept across passes: by frame number, what to show; by USB
-- address, the device and the frame it is in the middle of.
local shown, devices, submits

local function reset()
    shown, devices, submits = {}, {}, {}
end
reset()
p.init = reset

local function hex(b, first, last)
    local t = {}
    for i = first, last do t[#t + 1] = string.format("%02X", b[i]) end
    return table.concat(t, " ")
end

-- Decodes a whole frame into a plain table, so later passes show it without the state.
local function decode(kind, dir, b, count, st)
    local length = frame_length(kind, b)
    local d = { kind = kind, dir = dir, bytes = b, count = count, length = length }
    local converter = kind == "converter" and b[0] == 0x01
    d.converter = converter
    local cmd = b[1]
    local names = converter and CONVERTER_COMMANDS or (kind == "reader" and READER_COMMANDS or {})
    if dir == "request" then
        d.name = names[cmd]
        st.last_command, st.last_name = cmd, d.name
    else
        d.request_in = st.last_request_frame
        d.expected = st.last_command
        d.echo_ok = st.last_command ~= nil and cmd == st.last_command
        d.name = d.echo_ok and st.last_name or names[cmd]
    end
    if converter then
        local n = b[2]
        d.data_first, d.data_last = 3, 2 + n
        d.crc_at = n + 3
        -- A CRC past the buffer never travels: nothing to check.
        if d.crc_at < count * 8 then
            d.crc_expected = crc8(b, 1, n + 2)
            d.crc_ok = b[n + 3] == d.crc_expected
        end
    end
    return d
end

-- Adds a report's 8 bytes to the device's open request (`open` "req") or reply ("rep"),
-- opening it at this report when none is; the last report decodes the frame into s.frame.
local function collect(st, open, dir, b8, s, pinfo)
    if not st[open] then
        local length = frame_length(st.kind, b8)
        if length > FRAME_SIZE then s.too_long = length end
        st[open] = { bytes = {}, count = reports_for(length), got = 0, first = pinfo.number }
    end
    local a = st[open]
    for i = 0, 7 do a.bytes[a.got * 8 + i] = b8[i] end
    a.got = a.got + 1
    s.index, s.count, s.first = a.got, a.count, a.first
    if a.got == a.count then
        st[open] = nil
        s.frame = decode(st.kind, dir, a.bytes, a.count, st)
    end
end

-- The usbmon header of Linux captures (link type 220, 64 bytes), in the byte order of the
-- machine that reads it, as Wireshark hands it over.
local USBMON_HEADER = 64

-- First pass, in capture order: follow each device's reports.
local function follow(tvb, pinfo)
    if tvb:len() < USBMON_HEADER or tvb(9, 1):uint() ~= 2 then return nil end   -- control transfers only
    local urb = tvb(8, 1):uint()
    local endpoint = tvb(10, 1):uint()
    local key = tostring(tvb(12, 2):le_uint()) .. "." .. tostring(tvb(11, 1):uint())
    local id = key .. ":" .. tostring(tvb(0, 8):le_uint64())
    local status = tvb(28, 4):le_int()
    local offset = USBMON_HEADER + 16 * tvb(60, 4):le_uint()
    local n = math.max(0, math.min(tvb(36, 4):le_uint(), tvb:len() - offset))

    if urb == 0x43 and endpoint == 0x80 and n >= 12 and tvb(offset, 1):uint() == 18 and
       tvb(offset + 1, 1):uint() == 1 then
        -- A device descriptor: a new device at this address.
        local vid, pid = tvb(offset + 8, 2):le_uint(), tvb(offset + 10, 2):le_uint()
        devices[key] = { kind = vid == VENDOR and KIND_BY_PRODUCT[pid] or nil }
        return nil
    end
    local st = devices[key]
    if not st or not st.kind then return nil end

    local request
    if urb == 0x53 then                            -- 'S'
        if tvb(14, 1):uint() ~= 0 then return nil end
        local rtype, r, report_type = tvb(40, 1):uint(), tvb(41, 1):uint(), tvb(43, 1):uint()
        if not ((rtype == 0x21 and r == 0x09) or (rtype == 0xA1 and r == 0x01)) or report_type ~= 3 then
            return nil
        end
        request = r
        submits[id] = r
    elseif urb == 0x43 then                        -- 'C'
        request = submits[id]
        if not request then return nil end
        submits[id] = nil
    else
        return nil
    end
    local set = request == 0x09

    local s = { kind = st.kind, dir = set and "request" or "reply" }
    if urb == 0x43 and status ~= 0 then
        s.failed = true
        s.status = status
        local open = set and st.req or st.rep
        if open then
            s.note = string.format("the frame begun in %d stops here, incomplete", open.first)
            s.incomplete = true
        end
        if set then st.req = nil else st.rep = nil end
        return s
    end
    local carries = (set and urb == 0x53) or (not set and urb == 0x43)
    if not carries then return s end

    local b8 = {}
    for i = 0, 7 do b8[i] = (i + 1 < n) and tvb(offset + 1 + i, 1):uint() or 0 end
    s.data_offset, s.data_size = offset + 1, math.min(8, math.max(n - 1, 0))

    if set then
        st.rep = nil              -- a new request drops a reply still being read
        collect(st, "req", "request", b8, s, pinfo)
        if s.frame then st.last_request_frame = s.first end
        return s
    end

    if not st.rep then
        local first = b8[0]
        if first == 0xFF or (st.kind == "converter" and first == 0x00) then
            s.not_ready = true
            s.not_ready_byte = first
            return s
        end
    end
    collect(st, "rep", "reply", b8, s, pinfo)
    return s
end

local function add_bytes(tree, field, ftvb, first, last)
    if last < first then return nil end
    return tree:add(field, ftvb(first, last - first + 1))
end

-- The parameters of a request and the data of a reply, at their fixed positions, each
-- only where the frame's length covers it: a short or refused reply shows none.
local function show_fields(tree, d, ftvb)
    local b = d.bytes
    local cmd = b[1]
    local avail = math.min(d.length, d.count * 8)
    local function add(field, first, size, value)
        if first + size > avail then return nil end
        if value ~= nil then return tree:add(field, ftvb(first, size), value) end
        return tree:add(field, ftvb(first, size))
    end
    if d.converter then
        if d.dir == "request" and cmd == 0x02 then
            add(f.gid_record, 3, 16)
        elseif d.dir == "reply" and cmd == 0x03 and d.echo_ok and add(f.gid_time, 3, 8) then
            local text = gid_time_text(b, 3)
            if text then add(f.gid_time_text, 3, 8, text) end
        end
        return
    end
    if d.kind ~= "reader" then return end
    if d.dir == "request" then
        if cmd == 0x12 then
            -- Bytes 3 and 4 lie beyond the length byte of 3; they still travel in report 0.
            tree:add(f.signal, ftvb(2, 3))
        elseif cmd == 0x13 then
            if add(f.indicator, 2, 1) then
                local byte = b[2]
                local mode = band(byte, 0xFC) + rshift(band(byte, 2), 1) + lshift(band(byte, 1), 1)
                add(f.indicator_mode, 2, 1, mode)
            end
        elseif cmd == 0x14 then
            add(f.gid_record, 2, 16)
        elseif cmd == 0x20 then
            local item = add(f.request_code, 2, 1)
            if item and REQUEST_CODES[b[2]] then item:append_text(" (" .. REQUEST_CODES[b[2]] .. ")") end
        elseif cmd == 0x22 then
            add(f.uid, 2, 4)
        elseif cmd == 0x23 then
            local item = add(f.key_type, 2, 1)
            if item and KEY_TYPES[b[2]] then item:append_text(" (" .. KEY_TYPES[b[2]] .. ")") end
            add(f.block, 3, 1)
            add(f.key, 4, 6)
        elseif cmd == 0x26 then
            add(f.block, 2, 1)
            add(f.block_data, 3, 16)
        elseif cmd == 0x27 then
            add(f.block, 2, 1)
        elseif cmd == 0x2D then
            add(f.param_address, 2, 1)
            if avail > 3 then add(f.param_data, 3, avail - 3) end
        end
        return
    end
    if not d.echo_ok then return end
    if cmd == 0x20 then
        if 4 <= avail then tree:add_le(f.atqa, ftvb(2, 2)) end
    elseif cmd == 0x21 then
        add(f.uid, 2, 4)
        add(f.uid_value, 2, 4)
    elseif cmd == 0x22 then
        add(f.sak, 2, 1)
    elseif cmd == 0x27 then
        add(f.block_data, 2, 16)
    elseif cmd == 0x15 and add(f.gid_time, 2, 8) then
        local text = gid_time_text(b, 2)
        if text then add(f.gid_time_text, 2, 8, text) end
    end
end

local function show_frame(tree, d, pinfo)
    local size = d.count * 8
    local ba = ByteArray.new()
    ba:set_size(size)
    for i = 0, size - 1 do ba:set_index(i, d.bytes[i]) end
    local label = (d.kind == "reader" and "Reader " or "Converter ") .. d.dir
    local ftvb = ba:tvb(label)
    local shown_length = math.max(1, math.min(d.length, size))
    local ft = tree:add(f.frame, ftvb(0, shown_length))
    ft:set_text(string.format("%s frame, %d bytes: %s", label, d.length, hex(d.bytes, 0, shown_length - 1)))
    tree:add(f.frame_length, d.length):set_generated()
    local b = d.bytes
    if d.converter then
        ft:add(f.start, ftvb(0, 1))
    else
        ft:add(f.length, ftvb(0, 1))
    end
    local name = d.name and (" (" .. d.name .. ")") or ""
    if d.dir == "request" then
        ft:add(f.command, ftvb(1, 1)):append_text(name)
    else
        local echo = ft:add(f.echo, ftvb(1, 1))
        if d.expected then
            echo:append_text(d.echo_ok and name or string.format(", the request was 0x%02X", d.expected))
        end
        ft:add(f.echo_ok, d.echo_ok):set_generated()
        if not d.echo_ok then ft:add_proto_expert_info(e.echo) end
        if d.request_in then ft:add(f.request_in, d.request_in):set_generated() end
    end
    if d.name then ft:add(f.command_name, d.name):set_generated() end
    if d.converter then
        ft:add(f.data_length, ftvb(2, 1))
        local last = math.min(d.data_last, size - 2)
        add_bytes(ft, f.data, ftvb, 3, last)
        if d.crc_ok ~= nil then
            local c = ft:add(f.crc, ftvb(d.crc_at, 1))
            if d.crc_ok then
                c:append_text(" (correct)")
            else
                c:append_text(string.format(" (wrong: 0x%02X computed)", d.crc_expected))
                c:add_proto_expert_info(e.crc)
            end
            ft:add(f.crc_ok, d.crc_ok):set_generated()
        end
    elseif d.length > 2 and d.dir == "reply" and not d.echo_ok then
        add_bytes(ft, f.data, ftvb, 2, math.min(d.length, size) - 1)
    end
    show_fields(ft, d, ftvb)
    if d.length > FRAME_SIZE then ft:add_proto_expert_info(e.too_long) end
end

local function summary(s)
    local who = s.kind == "reader" and "reader" or "converter"
    if s.failed then return string.format("%s: HID call failed (%d)", who, s.status) end
    if s.not_ready then return who .. ": not ready" end
    if not s.index then return nil end
    local text = string.format("%s %s, report %d/%d", who, s.dir, s.index, s.count)
    local d = s.frame
    if d then
        text = string.format("%s %s: %s", who, s.dir, d.name or string.format("0x%02X", d.bytes[1]))
        if d.dir == "reply" and not d.echo_ok then text = text .. ", wrong echo" end
        if d.crc_ok == false then text = text .. ", wrong CRC-8" end
    end
    return text
end

local function dissect(tvb, pinfo, tree)
    local s = shown[pinfo.number]
    if s == nil and not pinfo.visited then
        s = follow(tvb, pinfo) or false
        shown[pinfo.number] = s
    end
    if not s then return end

    local t = tree:add(p, tvb(), "HidBench " .. s.kind .. " " .. s.dir)
    t:add(f.device, s.kind):set_generated()
    t:add(f.direction, s.dir):set_generated()
    if s.failed then
        t:add(f.failed, true):set_generated()
        t:add_proto_expert_info(e.failed, string.format("HID call failed (status %d)", s.status))
        if s.incomplete then
            t:add(f.note, s.note):set_generated()
            t:add_proto_expert_info(e.incomplete)
        end
    end
    if s.data_offset and s.data_size > 0 then
        t:add(f.report_data, tvb(s.data_offset, s.data_size))
    end
    if s.not_ready then
        t:add(f.not_ready, true):set_generated()
        t:add_proto_expert_info(e.not_ready, string.format("Reply not ready yet (first byte 0x%02X)",
                                                           s.not_ready_byte))
    end
    if s.index then
        t:add(f.report, s.index - 1):set_generated()
        t:add(f.reports, s.count):set_generated()
        if s.index > 1 then t:add(f.first_report, s.first):set_generated() end
    end
    if s.too_long then
        t:add(f.note, string.format("the %s announces %d bytes; %d of them travel", s.dir, s.too_long, FRAME_SIZE))
            :set_generated()
    end
    if s.frame then show_frame(t, s.frame, pinfo) end
    local text = summary(s)
    if text then pinfo.cols.info:append(" [" .. text .. "]") end
end

-- Chained after Wireshark's own USB dissector for Linux captures, which runs first and
-- does all it did before; this dissector reads the same bytes and needs none of its fields,
-- so it also works in the first pass, when Wireshark builds no tree.
local encapsulations = DissectorTable.get("wtap_encap")
local usb = encapsulations:get_dissector(wtap_encaps.USB_LINUX_MMAPPED)

function p.dissector(tvb, pinfo, tree)
    local consumed = usb:call(tvb, pinfo, tree)
    dissect(tvb, pinfo, tree)
    return consumed
end

encapsulations:add(wtap_encaps.USB_LINUX_MMAPPED, p)
