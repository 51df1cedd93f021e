#!/usr/bin/env python3
"""Writes Lantern's sound effects: short mono 16-bit 22,050 Hz WAV files made of sine tones with a quick
fade in and out, so that they stay a few kilobytes each. Run from anywhere: the files go to ../sounds."""
import math
import os
import struct
import wave

RATE = 22050
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "sounds")


def tone(parts, volume=0.5):
    """parts: (start Hz, end Hz, seconds) glides played one after another."""
    samples = []
    phase = 0.0
    for start, end, seconds in parts:
        count = int(RATE * seconds)
        for i in range(count):
            freq = start + (end - start) * i / count
            phase += 2 * math.pi * freq / RATE
            fade = min(1.0, i / (RATE * 0.005), (count - i) / (RATE * 0.02))
            samples.append(volume * fade * math.sin(phase))
    return samples


def write(name, samples):
    with wave.open(os.path.join(OUT, name), "wb") as f:
        f.setnchannels(1)
        f.setsampwidth(2)
        f.setframerate(RATE)
        f.writeframes(b"".join(struct.pack("<h", int(s * 32767)) for s in samples))


os.makedirs(OUT, exist_ok=True)
write("pick.wav", tone([(660, 990, 0.12)]))                           # a click on the lantern: rising blip
write("bonus.wav", tone([(523, 523, 0.08), (659, 659, 0.08), (784, 784, 0.14)]))  # the crate reaches it
write("click.wav", tone([(1200, 900, 0.04)], 0.4))                    # a GUI button
write("thud.wav", tone([(180, 90, 0.15)], 0.6))                       # a click on your own crate
