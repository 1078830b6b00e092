// What the page needs of the browser, and on a static host that cannot send the cross-origin
// isolation headers, the service worker that adds them (after one reload).
import { say } from './status.js';

export function missingFeature() {
  if (typeof SharedArrayBuffer === 'undefined' || !window.crossOriginIsolated) {
    return 'This browser does not give the page shared memory (SharedArrayBuffer, which needs ' +
      'cross-origin isolation): serve it with scripts/web-serve.sh, or open it in a current ' +
      'Chrome, Edge or Firefox.';
  }
  if (typeof AudioWorkletNode === 'undefined') {
    return 'This browser has no AudioWorklet, through which the page plays the speaker.';
  }
  if (typeof WebAssembly === 'undefined') return 'This browser runs no WebAssembly.';
  return null;
}

// Starts the service worker's help where it can help; false where it cannot (the page then says
// what it lacks). A page the worker controls and that is still not isolated has been helped
// and is beyond help: it never reloads in a loop.
export function isolateThroughServiceWorker() {
  if (window.crossOriginIsolated || !('serviceWorker' in navigator) || !window.isSecureContext) {
    return false;
  }
  if (navigator.serviceWorker.controller) return false;
  say('Setting the page up for this host (one reload)…');
  navigator.serviceWorker.register('isolation-worker.js')
    .then(() => navigator.serviceWorker.ready)
    .then(() => location.reload(), () => say(missingFeature(), true));
  return true;
}
