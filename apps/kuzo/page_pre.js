// Run before the game's own script. SDL 2.26's audio for the browser calls this helper of
// later emscripten releases: browsers start an audio context suspended until the player
// touches the page, so it resumes the context on the first tap, click or key.
var autoResumeAudioContext = function (context) {
  var resume = function () {
    if (context && context.state === "suspended") context.resume();
    ["keydown", "mousedown", "touchstart"].forEach(function (kind) {
      document.removeEventListener(kind, resume);
    });
  };
  ["keydown", "mousedown", "touchstart"].forEach(function (kind) {
    document.addEventListener(kind, resume);
  });
};
