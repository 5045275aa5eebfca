/*
 * Defines, as a raw JavaScript string, a browser script that installs window.grecaptcha with
 * render, reset, getResponse, execute and ready. render draws a checkbox widget into a container
 * and returns the widget's index. A click, Space or Enter posts the sitekey as JSON to a token
 * URL, resolved against the script's own address, and keeps the token it gets back. The token
 * clears after 120 seconds, matching kTokenLifetime, and the expired-callback is called. A failed
 * fetch clears the token and calls the error-callback. Widgets removed from the page ignore late
 * answers.
 */
#include "stand_ins/recaptcha.h"

namespace tavu::service {
namespace {

// Served as /__test/recaptcha/api.js; asks /__test/recaptcha/token beside it for tokens.
constexpr std::string_view kScript = R"js((function () {
  'use strict';
  var current = document.currentScript;
  var source = new URL(current && current.src ? current.src : location.href);
  var tokenUrl = new URL('token', source).toString();
  var lifetimeMs = 120000;
  var widgets = [];

  function call(callback, value) {
    var fn = typeof callback === 'string' ? window[callback] : callback;
    if (typeof fn === 'function') fn(value);
  }

  function widget(id) {
    var found = widgets[id === undefined ? 0 : id];
    if (!found) throw new Error('reCAPTCHA: no widget ' + id);
    return found;
  }

  function show(w) {
    var checked = w.token !== '';
    w.box.setAttribute('aria-checked', checked ? 'true' : 'false');
    w.mark.textContent = checked ? '\u2713' : '';
    w.box.setAttribute('aria-busy', w.busy ? 'true' : 'false');
  }

  function clear(w) {
    clearTimeout(w.timer);
    w.token = '';
    w.busy = false;
    show(w);
  }

  function check(w) {
    if (w.busy || w.token !== '') return;
    w.busy = true;
    show(w);
    fetch(tokenUrl, {
      method: 'POST',
      headers: { 'Content-Type': 'text/plain' },
      body: JSON.stringify({ sitekey: w.params.sitekey })
    })
      .then(function (answer) {
        return answer.ok ? answer.json() : Promise.reject(new Error('status ' + answer.status));
      })
      .then(function (body) {
        if (!w.box.isConnected) return;
        w.busy = false;
        w.token = String(body.token);
        show(w);
        w.timer = setTimeout(function () {
          clear(w);
          call(w.params['expired-callback']);
        }, lifetimeMs);
        call(w.params.callback, w.token);
      })
      .catch(function () {
        if (!w.box.isConnected) return;
        clear(w);
        call(w.params['error-callback']);
      });
  }

  function render(container, params) {
    var host = typeof container === 'string' ? document.getElementById(container) : container;
    if (!host) throw new Error('reCAPTCHA: container not found');
    if (!params || !params.sitekey) throw new Error('reCAPTCHA: missing required parameter sitekey');
    var compact = params.size === 'compact';
    var dark = params.theme === 'dark';
    var frame = document.createElement('div');
    frame.className = 'stand-in-recaptcha';
    frame.setAttribute('data-size', compact ? 'compact' : 'normal');
    frame.setAttribute('data-theme', dark ? 'dark' : 'light');
    frame.style.boxSizing = 'border-box';
    frame.style.width = compact ? '164px' : '304px';
    frame.style.height = compact ? '144px' : '78px';
    frame.style.display = 'flex';
    frame.style.alignItems = 'center';
    frame.style.gap = '12px';
    frame.style.padding = '0 12px';
    frame.style.border = '1px solid ' + (dark ? '#4a4a4a' : '#d3d3d3');
    frame.style.borderRadius = '3px';
    frame.style.background = dark ? '#222' : '#f9f9f9';
    frame.style.color = dark ? '#fff' : '#000';
    frame.style.font = '14px Roboto, Arial, sans-serif';
    var box = document.createElement('span');
    box.setAttribute('role', 'checkbox');
    box.setAttribute('tabindex', '0');
    box.setAttribute('aria-label', "I'm not a robot");
    box.style.display = 'inline-flex';
    box.style.alignItems = 'center';
    box.style.justifyContent = 'center';
    box.style.width = '24px';
    box.style.height = '24px';
    box.style.border = '2px solid #c1c1c1';
    box.style.borderRadius = '2px';
    box.style.background = '#fff';
    box.style.color = '#009e55';
    box.style.cursor = 'pointer';
    var mark = document.createElement('span');
    box.appendChild(mark);
    var label = document.createElement('span');
    label.textContent = "I'm not a robot";
    frame.appendChild(box);
    frame.appendChild(label);
    var w = { params: params, box: box, mark: mark, token: '', busy: false, timer: 0 };
    box.addEventListener('click', function () { check(w); });
    box.addEventListener('keydown', function (event) {
      if (event.key === ' ' || event.key === 'Enter') {
        event.preventDefault();
        check(w);
      }
    });
    host.appendChild(frame);
    show(w);
    widgets.push(w);
    return widgets.length - 1;
  }

  window.grecaptcha = {
    render: render,
    reset: function (id) { clear(widget(id)); },
    getResponse: function (id) { return widget(id).token; },
    execute: function (id) { check(widget(id)); },
    ready: function (callback) { call(callback); }
  };

  var onload = source.searchParams.get('onload');
  if (onload) call(onload);
})();
)js";

}  // namespace

// Returns the same text on every call. In the script, calls without a widget id use widget 0, and
// an id that was never rendered throws. A check while busy, or while a token is already held, does
// nothing. reset only forgets the token in the page; it does not redeem it. Callbacks may be
// functions or the names of window globals. The onload query parameter of the script's address
// names a callback that is called once the script has run.
std::string_view RecaptchaStandIn::script() { return kScript; }

}  // namespace tavu::service
