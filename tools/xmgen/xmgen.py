#!/usr/bin/env python3
"""Builds "Northern Lights", the About window's tune, as an XM module.

Every instrument is synthesised here (no recorded sound): a saw bass, a pulse
lead, a chorused pad, an arpeggio square and three drums made from a sine
sweep and noise. The song is A minor, i-VI-III-VII, 125 BPM, about a minute
long, and loops back to its second pattern.

Usage: xmgen.py OUT.xm [--channels 16]   (16 channels doubles every part,
detuned and panned, for the mixer benchmark)
"""
import math
import random
import struct
import sys

RATE_C4 = 8363  # playback rate of a sample at C-4 with relative note 0

# ----------------------------------------------------------------- samples

def single_cycle(shape, length=64):
    out = []
    for i in range(length):
        phase = i / length
        out.append(shape(phase))
    return out


def saw(phase):
    return 1.0 - 2.0 * phase


def pulse(width):
    # levels chosen so the wave has no DC: width * high = (1 - width) * low
    high, low = 1.2 * (1 - width), 1.2 * width
    return lambda phase: high if phase < width else -low


def square(phase):
    return 0.7 if phase < 0.5 else -0.7


def pad_wave(length=4096):
    # A triangle of 64 cycles under a quiet sine an octave up with 129 cycles:
    # the loop is seamless and the two beat slowly like a chorus.
    out = []
    for i in range(length):
        t = i / length
        tri = 2.0 * abs(2.0 * ((t * 64) % 1.0) - 1.0) - 1.0
        sine = math.sin(2 * math.pi * 129 * t)
        out.append(0.65 * tri + 0.3 * sine)
    return out


def kick(rate=RATE_C4 * 4, seconds=0.28):
    out, phase = [], 0.0
    n = int(rate * seconds)
    for i in range(n):
        t = i / rate
        freq = 45 + 110 * math.exp(-t * 28)
        phase += freq / rate
        amp = math.exp(-t * 9)
        out.append(0.95 * amp * math.sin(2 * math.pi * phase))
    return out


def snare(rng, rate=RATE_C4 * 4, seconds=0.22):
    out, phase, low = [], 0.0, 0.0
    n = int(rate * seconds)
    for i in range(n):
        t = i / rate
        phase += 185 / rate
        noise = rng.uniform(-1, 1)
        low += 0.35 * (noise - low)
        body = 0.45 * math.sin(2 * math.pi * phase) * math.exp(-t * 30)
        out.append((0.6 * low * math.exp(-t * 14) + body))
    return out


def hihat(rng, rate=RATE_C4 * 4, seconds=0.07):
    out, prev = [], 0.0
    n = int(rate * seconds)
    for i in range(n):
        t = i / rate
        noise = rng.uniform(-1, 1)
        high = noise - prev  # first difference: keeps the hiss, drops the rumble
        prev = noise
        out.append(0.45 * high * math.exp(-t * 45))
    return out


def to_int16(values):
    return [max(-32767, min(32767, int(round(v * 32767)))) for v in values]

# ------------------------------------------------------------- instruments

class Instrument:
    def __init__(self, name, wave, loop=0, loop_start=0, relative=0, volume=64, pan=128,
                 volume_env=None, sustain=None, env_loop=None, pan_env=None, fadeout=0,
                 vibrato=(0, 0, 0, 0), finetune=0):
        self.name, self.wave, self.loop, self.loop_start = name, to_int16(wave), loop, loop_start
        self.relative, self.volume, self.pan, self.finetune = relative, volume, pan, finetune
        self.volume_env, self.sustain, self.env_loop = volume_env or [], sustain, env_loop
        self.pan_env, self.fadeout, self.vibrato = pan_env or [], fadeout, vibrato


def envelope_bytes(points):
    data = b"".join(struct.pack("<HH", x, y) for x, y in points)
    return data + b"\0" * (48 - len(data))


def instrument_bytes(ins):
    name = ins.name.encode("ascii")[:22].ljust(22, b"\0")
    header = struct.pack("<I", 263) + name + bytes([0]) + struct.pack("<H", 1) + struct.pack("<I", 40)
    header += bytes(96)  # every note plays sample 0
    header += envelope_bytes(ins.volume_env) + envelope_bytes(ins.pan_env)
    vol_type = (1 if ins.volume_env else 0) | (2 if ins.sustain is not None else 0) | (4 if ins.env_loop else 0)
    pan_type = 1 if ins.pan_env else 0
    loop_start, loop_end = ins.env_loop or (0, 0)
    header += bytes([len(ins.volume_env), len(ins.pan_env), ins.sustain or 0, loop_start, loop_end, 0, 0, 0,
                     vol_type, pan_type]) + bytes(ins.vibrato)
    header += struct.pack("<H", ins.fadeout) + bytes(22)
    assert len(header) == 263
    length = len(ins.wave)
    loop_length = length - ins.loop_start if ins.loop else 0
    sample_type = 0x10 | ins.loop
    sample = struct.pack("<III", 2 * length, 2 * ins.loop_start, 2 * loop_length)
    sample += bytes([ins.volume, ins.finetune & 0xFF, sample_type, ins.pan, ins.relative & 0xFF, 0])
    sample += ins.name.encode("ascii")[:22].ljust(22, b"\0")
    data, previous = bytearray(), 0
    for value in ins.wave:
        data += struct.pack("<h", ((value - previous + 32768) & 0xFFFF) - 32768)
        previous = value
    return header + sample + bytes(data)

# ---------------------------------------------------------------- patterns

NOTE_NAMES = {"C": 0, "C#": 1, "D": 2, "D#": 3, "E": 4, "F": 5, "F#": 6, "G": 7, "G#": 8, "A": 9, "A#": 10, "B": 11}
KEY_OFF = 97


def note(text):
    """'A-3' or 'C#4' to an XM note number (C-0 = 1)."""
    name, octave = text[:-1].rstrip("-"), int(text[-1])
    return 12 * octave + NOTE_NAMES[name] + 1


class Pattern:
    def __init__(self, channels, rows=64):
        self.channels, self.rows = channels, rows
        self.cells = [[None] * channels for _ in range(rows)]

    def put(self, row, channel, note_value=0, ins=0, vol=0, eff=0, param=0):
        self.cells[row][channel] = (note_value, ins, vol, eff, param)

    def packed(self):
        out = bytearray()
        for row in self.cells:
            for cell in row:
                if cell is None:
                    out.append(0x80)
                    continue
                flags, fields = 0x80, []
                for bit, value in enumerate(cell):
                    if value:
                        flags |= 1 << bit
                        fields.append(value)
                out.append(flags)
                out += bytes(fields)
        return bytes(out)


def pattern_bytes(pattern):
    data = pattern.packed()
    return struct.pack("<IBHH", 9, 0, pattern.rows, len(data)) + data

# ------------------------------------------------------------------ the song

KICK, SNARE, HAT, BASS, PAD, ARP, LEAD = 1, 2, 3, 4, 5, 6, 7
CH_DRUM, CH_HAT, CH_BASS, CH_PAD, CH_ARP, CH_LEAD = range(6)

# i - VI - III - VII in A minor: root for the bass and pad, arpeggio of the chord
CHORDS = [("A-2", 0x37), ("F-2", 0x47), ("C-3", 0x47), ("G-2", 0x47)]


def drums(p, fill=False):
    for bar in range(4):
        base = bar * 16
        for beat in (0, 8):
            p.put(base + beat, CH_DRUM, note("C-4"), KICK, 0x50)
        for beat in (4, 12):
            p.put(base + beat, CH_DRUM, note("C-4"), SNARE, 0x48)
        if bar == 3 and fill:
            p.put(base + 14, CH_DRUM, note("C-4"), SNARE, 0x30)
            p.put(base + 15, CH_DRUM, note("C-4"), SNARE, 0x3C)
        for step in range(0, 16, 2):
            accent = 0x38 if step % 4 == 2 else 0x24
            p.put(base + step, CH_HAT, note("C-4"), HAT, accent)


def bass(p, busy=True):
    for bar, (root, _) in enumerate(CHORDS):
        base = bar * 16
        low = note(root)
        steps = (0, 3, 6, 8, 10, 12, 14) if busy else (0, 6, 8, 14)
        for i, step in enumerate(steps):
            octave = 12 if (busy and i in (2, 5)) else 0
            p.put(base + step, CH_BASS, low + octave, BASS, 0x40 if i == 0 else 0x36)
        if bar == 3:
            p.put(base + 15, CH_BASS, note("A-2") - 1, 0, 0, 3, 0x20)  # slide up into the next bar


def pad(p, swell=False):
    for bar, (root, _) in enumerate(CHORDS):
        base = bar * 16
        p.put(base, CH_PAD, note(root) + 12, PAD, 0x18 if swell else 0x28, 0xA, 0x20 if swell else 0)
        if swell:
            for row in range(1, 8):
                p.put(base + row, CH_PAD, 0, 0, 0, 0xA, 0x20)  # volume slide up, continued
        p.put(base + 12, CH_PAD, 0, 0, 0x62)  # volume column: a slow fade before the change


def arpeggio(p):
    for bar, (root, chord) in enumerate(CHORDS):
        base = bar * 16
        p.put(base, CH_ARP, note(root) + 24, ARP, 0x30, 0, chord)
        for row in range(1, 16):
            p.put(base + row, CH_ARP, 0, 0, 0, 0, chord)
        p.put(base + 14, CH_ARP, KEY_OFF)


# The melody: (row, note, effect, parameter); 0 note = effect only, -1 = key-off
MELODY_A = [
    (0, "E-4", 0, 0), (4, "A-4", 0, 0), (8, "C-5", 0, 0), (12, "B-4", 0, 0), (14, "A-4", 0, 0),
    (16, "A-4", 0, 0), (20, "C-5", 3, 0x18), (24, "", 4, 0x46), (30, None, 0, 0),
    (32, "G-4", 0, 0), (36, "E-4", 0, 0), (40, "G-4", 0, 0), (44, "C-5", 0, 0), (46, "D-5", 0, 0),
    (48, "B-4", 0, 0), (52, "", 4, 0x36), (56, "G-4", 3, 0x10), (60, None, 0, 0),
]
MELODY_B = [
    (0, "C-5", 0, 0), (2, "B-4", 0, 0), (4, "A-4", 0, 0), (8, "E-5", 3, 0x20), (12, "", 4, 0x48),
    (16, "F-5", 0, 0), (20, "E-5", 0, 0), (22, "C-5", 0, 0), (24, "A-4", 0, 0), (28, "", 0xA, 0x04),
    (32, "G-4", 0, 0), (34, "C-5", 0, 0), (36, "E-5", 0, 0), (40, "D-5", 1, 0x04), (44, "C-5", 0, 0),
    (48, "D-5", 0, 0), (52, "B-4", 3, 0x0C), (56, "", 4, 0x58), (60, "", 0xA, 0x06),
]


def melody(p, line, transpose=0):
    for row, name, effect, param in line:
        if name is None:
            p.put(row, CH_LEAD, KEY_OFF)
        elif name:
            volume = 0x40 if row % 16 == 0 else 0x3A
            p.put(row, CH_LEAD, note(name) + transpose, LEAD, volume, effect, param)
        else:
            p.put(row, CH_LEAD, 0, 0, 0, effect, param)
    # keep the vibrato and slides going on the rows after they start
    for row, name, effect, param in line:
        if effect in (4, 0xA) and name == "":
            for follow in range(row + 1, min(row + 4, 64)):
                if p.cells[follow][CH_LEAD] is None:
                    p.put(follow, CH_LEAD, 0, 0, 0, effect, 0)


def song_patterns(channels):
    patterns = []
    intro = Pattern(channels)
    drums(intro)
    bass(intro, busy=False)
    pad(intro, swell=True)
    intro.put(0, CH_DRUM, note("C-4"), KICK, 0x50, 0xF, 6)
    patterns.append(intro)

    verse = Pattern(channels)
    drums(verse)
    bass(verse)
    pad(verse)
    arpeggio(verse)
    melody(verse, MELODY_A)
    patterns.append(verse)

    verse_fill = Pattern(channels)
    drums(verse_fill, fill=True)
    bass(verse_fill)
    pad(verse_fill)
    arpeggio(verse_fill)
    melody(verse_fill, MELODY_B)
    patterns.append(verse_fill)

    bridge = Pattern(channels)
    drums(bridge)
    bass(bridge, busy=False)
    pad(bridge, swell=True)
    arpeggio(bridge)
    melody(bridge, MELODY_A, transpose=12)
    patterns.append(bridge)

    outro = Pattern(channels)
    drums(outro, fill=True)
    bass(outro)
    pad(outro)
    melody(outro, MELODY_B)
    outro.put(63, CH_LEAD, KEY_OFF)
    patterns.append(outro)
    return patterns


def double_parts(patterns, channels):
    """Copies the six parts onto channels 6.. with a detune, for the 16-channel variant."""
    for p in patterns:
        for row in p.cells:
            for extra in range(6, channels):
                source = row[extra % 6]
                if source is not None:
                    n, ins, vol, eff, param = source
                    row[extra] = (n, ins, vol, 0xE, 0x50 + (extra % 5) * 2) if n and n < KEY_OFF and eff == 0 else source


def instruments():
    rng = random.Random(1979)
    return [
        Instrument("kick", kick(), relative=24, volume=64),
        Instrument("snare", snare(rng), relative=24, volume=52, pan=120),
        Instrument("hat", hihat(rng), relative=24, volume=40, pan=170),
        Instrument("bass", single_cycle(saw), loop=1, relative=12, volume=56, pan=120,
                   volume_env=[(0, 64), (6, 48), (30, 36), (60, 30)], sustain=2, fadeout=1200),
        Instrument("pad", pad_wave(), loop=2, loop_start=0, relative=12, volume=40,
                   volume_env=[(0, 0), (24, 52), (40, 44), (80, 40)], sustain=3, fadeout=300,
                   pan_env=[(0, 22), (60, 42), (120, 22)]),
        Instrument("arp", single_cycle(square), loop=1, relative=12, volume=26, pan=80,
                   volume_env=[(0, 64), (10, 36), (20, 30)], sustain=2, fadeout=2000),
        Instrument("lead", single_cycle(pulse(0.25)), loop=1, relative=12, volume=46, pan=150,
                   volume_env=[(0, 20), (3, 64), (14, 48), (22, 44), (30, 48)], sustain=3, env_loop=(3, 4),
                   fadeout=900, vibrato=(0, 24, 3, 10)),
    ]


def build(channels):
    patterns = song_patterns(channels)
    if channels > 6:
        double_parts(patterns, channels)
    order = [0, 1, 2, 3, 2, 1, 4, 2]
    restart = 1
    ins = instruments()
    header = b"Extended Module: " + b"Northern Lights".ljust(20, b"\0") + b"\x1a" + b"norvik xmgen".ljust(20, b" ")
    header += struct.pack("<H", 0x0104) + struct.pack("<I", 276)
    header += struct.pack("<HHHHHHHH", len(order), restart, channels, len(patterns), len(ins), 1, 6, 125)
    header += bytes(order).ljust(256, b"\0")
    body = b"".join(pattern_bytes(p) for p in patterns) + b"".join(instrument_bytes(i) for i in ins)
    return header + body


def main():
    out = sys.argv[1]
    channels = 6
    if "--channels" in sys.argv:
        channels = int(sys.argv[sys.argv.index("--channels") + 1])
    with open(out, "wb") as f:
        f.write(build(channels))


if __name__ == "__main__":
    main()
