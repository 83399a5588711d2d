// Injected before the page loads. Stands in for the editor: JUCE's native bridge as the web view
// provides it, and the two slider relays answering their initial-update requests.
(() => {
  const sent = [];
  const relays = {
    reference: { start: -24, end: -6, skew: 1, name: "Reference", label: "", numSteps: 181, interval: 0.1, parameterIndex: 0, value: -18 },
    target: { start: 0, end: 3, skew: 1, name: "Target", label: "", numSteps: 4, interval: 1, parameterIndex: 1, value: 0 },
  };

  // The editor answers on its own message thread, after the page's current task.
  const toPage = (eventId, payload) =>
    Promise.resolve().then(() => window.__JUCE__.backend.emitByBackend(eventId, JSON.stringify(payload)));

  const reportRelay = (name) => {
    const { value, ...properties } = relays[name];
    toPage("__juce__slider" + name, { eventType: "propertiesChanged", ...properties });
    toPage("__juce__slider" + name, { eventType: "valueChanged", value });
  };

  window.__JUCE__ = {
    initialisationData: {
      __juce__platform: ["linux"],
      __juce__functions: ["returnFocusToHost"],
      __juce__registeredGlobalEventIds: [],
      __juce__sliders: ["reference", "target"],
      __juce__toggles: [],
      __juce__comboBoxes: [],
    },
    postMessage(text) {
      const message = JSON.parse(text);
      sent.push(message);
      const relay = message.eventId.startsWith("__juce__slider") ? message.eventId.slice(14) : null;
      if (relay && relays[relay] && message.payload.eventType === "requestInitialUpdate") reportRelay(relay);
    },
  };

  window.__tarnwell = {
    sent,
    calls: [],
    setRelay(name, value) {
      relays[name].value = value;
      toPage("__juce__slider" + name, { eventType: "valueChanged", value });
    },
    sendMeter(text) {
      window.__JUCE__.backend.emitByBackend("meter", JSON.stringify(text));
    },
  };
})();
