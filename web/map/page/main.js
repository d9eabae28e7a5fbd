// The map page: creates the map, keeps the host's pin list and redraws it.
// The host reaches the page through the globals declared here (`map`,
// `setPins`, `updatePins`, `bumpThumbs`, `window.geotagMode`), so they stay
// plain script globals.
/* global L, GvDisplay, GvConfig, GvHostLink, GvDotLayer, GvMarkerLayer, GvPointer */
'use strict';

var CLUSTER_ZOOM = GvDisplay.CLUSTER_ZOOM;
var THUMB_ZOOM = GvDisplay.THUMB_ZOOM;
var FIT_PADDING = 30;
var START_CENTRE = [45, 12];
var START_ZOOM = 6;
var CLUSTER_GLOW_PX = 8;
// Anchored at the middle of the bottom edge: the picture stands above its
// point. The corner radius matches .gv-thumb in map.css.
var THUMB_BOX = { width: 60, height: 60, anchorX: 30, anchorY: 60, cornerRadius: 8 };

var pageConfig = GvConfig.resolveConfig(window.location.search, window.GAVRELLO_MAP_CONFIG);
var hostLink = GvHostLink.createHostLink(window);
hostLink.connect();

var allPins = [];
var thumbVersion = Date.now();
var _zooming = false;
window.geotagMode = false;

var map = null;
var markers = null;
var dotLayer = null;
var markerLayer = null;

function postToHost(message) {
  hostLink.post(message);
}

function clusterMarker(item) {
  var badge = GvDisplay.clusterBadge(item.count);
  var safety = GvDisplay.clusterSafety(item);
  var html = '<div class="gv-cluster" style="width:' + badge.diameter + 'px;height:' + badge.diameter +
    'px;font-size:' + badge.fontSize + 'px;background:' + safety.fill +
    ';box-shadow:0 0 ' + CLUSTER_GLOW_PX + 'px ' + safety.colour + '">' + Number(item.count) + '</div>';
  var marker = L.marker([item.lat, item.lng], {
    icon: L.divIcon({
      className: 'gv-cluster-icon', html: html,
      iconSize: [badge.diameter, badge.diameter], iconAnchor: [badge.diameter / 2, badge.diameter / 2],
    }),
  });
  marker.bindTooltip(GvDisplay.escapeHtml(GvDisplay.clusterTooltip(item)));
  marker.on('click', function () {
    map.setView([item.lat, item.lng], GvDisplay.clusterClickZoom(map.getZoom()));
  });
  return marker;
}

function thumbnailMarker(item) {
  var safety = GvDisplay.pinSafety(item);
  var src = GvDisplay.thumbnailUrl(pageConfig.thumbnailUrl, item.id, thumbVersion);
  var html = '<div class="gv-thumb" style="border-color:' + safety.colour + '">' +
    '<img src="' + GvDisplay.escapeHtml(src) + '" alt="" draggable="false"></div>';
  var marker = L.marker([item.lat, item.lng], {
    icon: L.divIcon({
      className: 'gv-thumb-icon', html: html,
      iconSize: [THUMB_BOX.width, THUMB_BOX.height],
      iconAnchor: [THUMB_BOX.anchorX, THUMB_BOX.anchorY],
      popupAnchor: [0, -THUMB_BOX.anchorY],
    }),
  });
  marker.bindPopup(GvDisplay.popupHtml(item));
  marker.on('click', function () {
    postToHost({ type: 'pin', id: item.id });
  });
  return marker;
}

function openDot(item) {
  if (GvDisplay.hasId(item)) postToHost({ type: 'pin', id: item.id });
  L.popup().setLatLng([item.lat, item.lng]).setContent(GvDisplay.popupHtml(item)).openOn(map);
}

function redraw() {
  if (!map) return;
  var zoom = map.getZoom();
  var items = GvDisplay.computeDisplay(allPins, zoom);
  var dots = [];
  var domItems = [];
  for (var i = 0; i < items.length; i++) {
    var item = items[i];
    if (GvDisplay.isCluster(item) || GvDisplay.showsThumbnail(item, zoom)) domItems.push(item);
    else dots.push(item);
  }
  dotLayer.setItems(dots);
  markerLayer.setItems(domItems);
}

function setPins(pins) {
  allPins = GvDisplay.placeablePins(pins);
  redraw();
}

function updatePins(pins) {
  allPins = GvDisplay.placeablePins(pins);
  redraw();
  if (!map || allPins.length === 0) return;
  var south = Infinity, north = -Infinity, west = Infinity, east = -Infinity;
  for (var i = 0; i < allPins.length; i++) {
    var p = allPins[i];
    if (p.lat < south) south = p.lat;
    if (p.lat > north) north = p.lat;
    if (p.lng < west) west = p.lng;
    if (p.lng > east) east = p.lng;
  }
  map.fitBounds([[south, west], [north, east]], { padding: [FIT_PADDING, FIT_PADDING] });
}

function bumpThumbs() {
  // Strictly increasing, so two bumps within one millisecond still refetch.
  thumbVersion = Math.max(Date.now(), thumbVersion + 1);
  redraw();
}

function createMap() {
  map = L.map('map', { zoomControl: true }).setView(START_CENTRE, START_ZOOM);
  L.tileLayer(pageConfig.tileUrl, {
    attribution: pageConfig.tileAttribution,
    maxZoom: pageConfig.tileMaxZoom,
  }).addTo(map);

  var dotPane = map.createPane('gvDots');
  dotPane.classList.add('gv-dot-pane');
  dotLayer = new GvDotLayer.DotLayer({ pane: 'gvDots' }).addTo(map);

  markers = L.layerGroup().addTo(map);
  markerLayer = GvMarkerLayer.createMarkerLayer(map, markers, function (item) {
    return GvDisplay.isCluster(item) ? clusterMarker(item) : thumbnailMarker(item);
  }, THUMB_BOX, function (item) {
    return !GvDisplay.isCluster(item);
  });

  // An unservable thumbnail hides its image; the bordered grey square stays.
  // 'error' does not bubble, hence one capturing listener for all of them.
  map.getPane('markerPane').addEventListener('error', function (e) {
    if (e.target && e.target.tagName === 'IMG') e.target.style.display = 'none';
  }, true);

  GvPointer.installPointer(map, {
    post: postToHost,
    dotAt: function (layerPoint) { return dotLayer.hitTest(layerPoint); },
    openDot: openDot,
    banner: document.getElementById('geotag-banner'),
    deselectMessage: GvDisplay.DESELECT_MESSAGE,
  });

  map.on('zoomstart', function () {
    _zooming = true;
  });
  map.on('zoomend', function () {
    _zooming = false;
    redraw();
    postToHost(GvDisplay.boundsMessage('zoom', map.getBounds()));
  });
  map.on('moveend', function () {
    // Not a redraw: the host answers a move with a new pin list. Only the
    // markers kept for the view follow it.
    markerLayer.refreshView();
    if (!_zooming) postToHost(GvDisplay.boundsMessage('move', map.getBounds()));
  });
}

// Without Leaflet the map stays blank, but the host's calls must still work.
if (typeof L !== 'undefined') createMap();
