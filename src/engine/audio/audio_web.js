// What SDL's browser audio calls in the page's JavaScript: its audio context is resumed on the
// player's first touch, click or key (browsers keep sound off until then).
mergeInto(LibraryManager.library, {
  ar_web_audio_start__deps: ['$autoResumeAudioContext', '$dynCall'],
  ar_web_audio_start: function() {},
});
