// Small WAV files for the file-analysis tests and the benchmark.

// 32-bit float WAV of `frames` frames; sample(i, c) gives channel c of frame i.
export function floatWav({ rate, channels, frames, sample }) {
  const data = Buffer.alloc(frames * channels * 4);
  for (let i = 0; i < frames; i++)
    for (let c = 0; c < channels; c++) data.writeFloatLE(sample(i, c), (i * channels + c) * 4);
  return wrap({ format: 3, rate, channels, bits: 32, data });
}

// 16-bit PCM WAV; cheaper for long files.
export function pcm16Wav({ rate, channels, frames, sample }) {
  const data = Buffer.alloc(frames * channels * 2);
  for (let i = 0; i < frames; i++)
    for (let c = 0; c < channels; c++) {
      const v = Math.max(-1, Math.min(1, sample(i, c)));
      data.writeInt16LE(Math.round(v * 32767), (i * channels + c) * 2);
    }
  return wrap({ format: 1, rate, channels, bits: 16, data });
}

function wrap({ format, rate, channels, bits, data }) {
  const header = Buffer.alloc(44);
  header.write("RIFF", 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write("WAVEfmt ", 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(format, 20);
  header.writeUInt16LE(channels, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE((rate * channels * bits) / 8, 28);
  header.writeUInt16LE((channels * bits) / 8, 32);
  header.writeUInt16LE(bits, 34);
  header.write("data", 36);
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
}

// The float samples of a float WAV, interleaved, as raw bytes (what the libebur128 helper reads).
export const rawOf = (wav) => wav.subarray(44);

// A copy of a float WAV with one sample replaced.
export function withSample(wav, { channels, frame, channel, value }) {
  const copy = Buffer.from(wav);
  copy.writeFloatLE(value, 44 + (frame * channels + channel) * 4);
  return copy;
}

export const sine = (freq, peak, rate) => (i) => peak * Math.sin((2 * Math.PI * freq * i) / rate);

// Reproducible noise, low-passed by two one-pole stages: little is left above 20 kHz, so its
// loudness survives the audio context's resampling to its own rate.
export function noise(seed, cutoff, rate) {
  let s = seed >>> 0;
  const a = Math.exp((-2 * Math.PI * cutoff) / rate);
  let y1 = 0;
  let y2 = 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    y1 = (1 - a) * (s / 2 ** 31 - 1) + a * y1;
    y2 = (1 - a) * y1 + a * y2;
    return y2;
  };
}
