// The voice gate: silences the microphone between words. Speech opens it once it has stayed above the
// threshold for 16 ms; the output runs 20 ms behind the input so the start of the syllable still passes.
// Short clicks never build enough sustain. Runs on the audio thread; no allocation per block.
class VoiceGateProcessor extends AudioWorkletProcessor {
  constructor() {
    super();
    const sr = sampleRate;
    this.threshold = -45;
    this.needed = Math.round(sr * 0.016);
    this.lookAhead = Math.round(sr * 0.02);
    this.holdLength = Math.round(sr * 0.15);
    this.attack = 1 - Math.exp(-1 / (sr * 0.004));
    this.release = 1 - Math.exp(-1 / (sr * 0.06));
    this.ring = new Float32Array(this.lookAhead + 256);
    this.enabled = true;
    this.writeIndex = 0;
    this.sustain = 0;
    this.hold = 0;
    this.gain = 0;
    this.lastDb = -120;
    this.blocks = 0;
    this.stopped = false;
    this.port.onmessage = (event) => this.onMessage(event.data);
  }

  onMessage(data) {
    if (!data || typeof data !== "object") return;
    if (data.type === "enable") this.enabled = Boolean(data.value);
    // The chain is gone but its context goes on for the room's other sound: the processor ends.
    else if (data.type === "stop") this.stopped = true;
    else if (data.type === "threshold" && typeof data.value === "number") this.threshold = data.value;
    else if (data.type === "reset") {
      this.sustain = 0;
      this.hold = 0;
      this.gain = 0;
    }
  }

  process(inputs, outputs) {
    if (this.stopped) return false;
    const out = outputs[0] && outputs[0][0];
    if (!out) return true;
    const input = inputs[0] && inputs[0][0];
    if (!input) {
      out.fill(0);
      return true;
    }
    if (!this.enabled) {
      out.set(input);
      return true;
    }
    const n = input.length;
    let sum = 0;
    for (let i = 0; i < n; i++) sum += input[i] * input[i];
    const rms = Math.sqrt(sum / n);
    const db = rms > 0 ? 20 * Math.log10(rms) : -120;
    this.lastDb = db;
    if (db >= this.threshold) this.sustain += n;
    else this.sustain = Math.max(0, this.sustain - 2 * n);
    if (this.sustain >= this.needed) this.hold = this.holdLength;
    else this.hold = Math.max(0, this.hold - n);
    const target = this.hold > 0 ? 1 : 0;
    const ring = this.ring;
    const size = ring.length;
    for (let i = 0; i < n; i++) {
      ring[this.writeIndex] = input[i];
      const read = (this.writeIndex - this.lookAhead + size) % size;
      this.writeIndex = (this.writeIndex + 1) % size;
      this.gain += (target - this.gain) * (target > this.gain ? this.attack : this.release);
      out[i] = ring[read] * this.gain;
    }
    this.blocks += 1;
    if (this.blocks % 37 === 0) this.port.postMessage({ type: "level", db: this.lastDb, open: target === 1 });
    return true;
  }
}

registerProcessor("voice-gate", VoiceGateProcessor);
