// Injected before the page loads. Stands in for the editor: JUCE's native bridge as the web view
// provides it, the two slider relays with their parameter attachments, and the native function.
(() => {
  const sent = [];
  const relays = {
    reference: { start: -24, end: -6, skew: 1, name: "Reference", label: "", numSteps: 181, interval: 0.1, parameterIndex: 0, value: -18 },
    target: { start: 0, end: 3, skew: 1, name: "Target", label: "", numSteps: 4, interval: 1, parameterIndex: 1, value: 0 },
  };
  // What the relay last holds, and the parameter behind it (its denormalised value).
  const relayValue = { reference: -18, target: 0 };

  // The editor answers on its own message thread, after the page's current task.
  const toPage = (eventId, payload) =>
    Promise.resolve().then(() => window.__JUCE__.backend.emitByBackend(eventId, JSON.stringify(payload)));

  const reportValue = (name) => {
    relayValue[name] = relays[name].value;
    toPage("__juce__slider" + name, { eventType: "valueChanged", value: relays[name].value });
  };

  // A test may hold the relays' first reports back (window.__tarnwellHoldRelays) and release them later.
  let holding = Boolean(window.__tarnwellHoldRelays);
  const held = [];

  const reportRelay = (name) => {
    if (holding) return void held.push(name);
    const { value, ...properties } = relays[name];
    toPage("__juce__slider" + name, { eventType: "propertiesChanged", ...properties });
    reportValue(name);
  };

  // The parameter keeps its own grid and 32-bit value; the attachment sends a change straight
  // back through the relay, as it does on the message thread.
  const applyFromPage = (name, value) => {
    const r = relays[name];
    if (Math.abs(relayValue[name] - value) < 1e-6) return;
    relayValue[name] = value;
    const clamped = Math.min(r.end, Math.max(r.start, value));
    const snapped = Math.fround(r.start + r.interval * Math.round((clamped - r.start) / r.interval));
    if (snapped === r.value) return;
    r.value = snapped;
    reportValue(name);
  };

  // The peaks the editor held for the page, as its text: a fresh editor's unless a test gives
  // others (window.__tarnwellHeldPeaks). A test may hold the answers back
  // (window.__tarnwellHoldAnswers) and release them later.
  const FRESH = JSON.stringify({ truePeak: -100, left: { peak: -100, holdSeconds: 0 }, right: { peak: -100, holdSeconds: 0 } });
  const answers = { returnFocusToHost: () => "ok", heldPeaks: () => window.__tarnwellHeldPeaks ?? FRESH };
  let holdingAnswers = Boolean(window.__tarnwellHoldAnswers);
  const heldAnswers = [];

  const invoke = (call) => {
    if (holdingAnswers) return void heldAnswers.push(call);
    const answer = answers[call.name];
    toPage("__juce__complete", { promiseId: call.resultId, result: answer ? answer() : null });
  };

  window.__JUCE__ = {
    initialisationData: {
      __juce__platform: ["linux"],
      __juce__functions: ["returnFocusToHost", "heldPeaks"],
      __juce__registeredGlobalEventIds: [],
      __juce__sliders: ["reference", "target"],
      __juce__toggles: [],
      __juce__comboBoxes: [],
    },
    postMessage(text) {
      const message = JSON.parse(text);
      sent.push(message);
      if (message.eventId === "__juce__invoke") return invoke(message.payload);
      const relay = message.eventId.startsWith("__juce__slider") ? message.eventId.slice(14) : null;
      if (!relay || !relays[relay]) return;
      const { eventType, value } = message.payload;
      if (eventType === "requestInitialUpdate") reportRelay(relay);
      else if (eventType === "valueChanged") applyFromPage(relay, value);
    },
  };

  window.__tarnwell = {
    sent,
    calls: [],
    // A change made by the host: the parameter moves and the relay reports it.
    setRelay(name, value) {
      relays[name].value = value;
      reportValue(name);
    },
    parameter: (name) => relays[name].value,
    releaseAnswers() {
      holdingAnswers = false;
      for (const call of heldAnswers.splice(0)) invoke(call);
    },
    releaseRelays() {
      holding = false;
      for (const name of held.splice(0)) reportRelay(name);
    },
    // What the page sent through a relay, as short texts: "start", "end" or the value.
    relayLog(name) {
      return sent.filter((m) => m.eventId === "__juce__slider" + name && m.payload.eventType !== "requestInitialUpdate")
        .map((m) => ({ sliderDragStarted: "start", sliderDragEnded: "end" })[m.payload.eventType] ?? m.payload.value);
    },
    events: (eventId) => sent.filter((m) => m.eventId === eventId).map((m) => m.payload),
    nativeCalls: (name) => sent.filter((m) => m.eventId === "__juce__invoke" && m.payload.name === name).length,
    sendMeter(text) {
      window.__JUCE__.backend.emitByBackend("meter", JSON.stringify(text));
    },
  };
})();
