(function () {
  'use strict';
  var config = __ARDUN_ANALYTICS_CONFIG__;
  __ARDUN_ANALYTICS_AUDIT__
  var tagOrigin = __ARDUN_ANALYTICS_TAG_ORIGIN__;
  var pageLocation = __ARDUN_ANALYTICS_PAGE_LOCATION__;
  var ready = false;
  var processed = 0;

  window.dataLayer = [];
  function gtag() {
    window.dataLayer.push(arguments);
  }
  window.gtag = gtag;

  gtag('consent', 'default', {
    analytics_storage: 'granted',
    ad_storage: 'denied',
    ad_user_data: 'denied',
    ad_personalization: 'denied'
  });
  gtag('js', new Date());
  var settings = {
    send_page_view: false,
    allow_google_signals: false,
    allow_ad_personalization_signals: false,
    page_location: pageLocation,
    page_title: 'Ardun',
    page_referrer: ''
  };
  if (config.test) settings.debug_mode = true;
  gtag('config', config.measurement_id, settings);

  window.__ardunDeliver = function (event) {
    if (!ready) return;
    if (!event || typeof event.name !== 'string' || !/^adx_[a-z_]{1,35}$/.test(event.name)) return;
    var source = event.params && typeof event.params === 'object' ? event.params : {};
    var params = {};
    Object.keys(source).forEach(function (key) {
      params[key] = source[key];
    });
    // The only engagement time sent: the native foreground clock, never this page's uptime.
    if (event.name === 'adx_active_time' && Number.isInteger(source.active_ms) && source.active_ms > 0 &&
        source.active_ms <= 60000) {
      params.engagement_time_msec = source.active_ms;
    }
    params.send_to = config.measurement_id;
    params.page_location = pageLocation;
    params.page_title = 'Ardun';
    params.page_referrer = '';
    if (config.test) params.debug_mode = true;
    params.event_callback = function () {
      processed += 1;
      document.title = 'adx-processed-' + processed;
    };
    gtag('event', event.name, params);
  };

  window.__ardunStop = function () {
    ready = false;
    window['ga-disable-' + config.measurement_id] = true;
    window.dataLayer.length = 0;
  };

  var tag = document.createElement('script');
  tag.async = true;
  tag.src = tagOrigin + '/gtag/js?id=' + encodeURIComponent(config.measurement_id);
  tag.onerror = function () {
    document.title = 'adx-load-failed';
  };
  tag.onload = function () {
    gtag('get', config.measurement_id, 'client_id', function (clientId) {
      if (typeof clientId === 'string' && clientId.length > 0) {
        ready = true;
        document.title = 'adx-ready';
      }
    });
  };

  function loadTag() {
    document.title = 'adx-isolation-ok';
    document.head.appendChild(tag);
  }

  // No remote code before the proof that this page cannot reach a command.
  var bridge = window.ardun;
  if (!bridge || typeof bridge.invoke !== 'function') {
    loadTag();
    return;
  }
  Promise.resolve()
    .then(function () {
      return bridge.invoke('analytics_status');
    })
    .then(
      function () {
        document.title = 'adx-isolation-failed';
      },
      function () {
        loadTag();
      }
    );
})();
