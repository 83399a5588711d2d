// Injected after the fake backend: records the 2D canvas calls so that tests can read what the
// page draws, with the state that each call used.
(() => {
  const calls = window.__tarnwell.calls;
  const styleText = (style) => (typeof style === "string" ? style : style && style.constructor.name);
  const record = (ctx, op, args) => {
    const m = ctx.getTransform();
    calls.push({
      op,
      args,
      surface: ctx.canvas.id === "vu" ? "screen" : "layer",
      font: ctx.font,
      fillStyle: styleText(ctx.fillStyle),
      strokeStyle: styleText(ctx.strokeStyle),
      textAlign: ctx.textAlign,
      textBaseline: ctx.textBaseline,
      letterSpacing: ctx.letterSpacing,
      lineWidth: ctx.lineWidth,
      shadowColor: ctx.shadowColor,
      shadowBlur: ctx.shadowBlur,
      scale: m.a,
      offset: [m.e, m.f],
    });
  };
  const proto = CanvasRenderingContext2D.prototype;
  for (const op of ["fillText", "arc", "fill", "stroke", "fillRect", "drawImage", "clip"]) {
    const original = proto[op];
    proto[op] = function (...args) {
      const plain = args.map((a) => (a instanceof HTMLCanvasElement ? { canvas: [a.width, a.height] } : typeof a === "object" ? undefined : a));
      record(this, op, plain);
      return original.apply(this, args);
    };
  }

})();
