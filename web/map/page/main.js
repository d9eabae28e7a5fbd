// The map page: creates the map, keeps the host's pin list and redraws it.
// The host reaches the page through the globals declared here (`map`,
// `setPins`, `updatePins`, `bumpThumbs`, `window.geotagMode`), so they stay
// plain script globals.
/* global L, GvDisplay, GvConfig, GvHostLink, GvDotLayer, GvThumbLayer, GvMarkerLayer, GvPointer */
'use strict';

var CLUSTER_ZOOM = GvDisplay.CLUSTER_ZOOM;
var THUMB_ZOOM = GvDisplay.THUMB_ZOOM;
var FIT_PADDING = 30;
var START_CENTRE = [45, 12];
var START_ZOOM = 6;
var CLUSTER_GLOW_PX = 8;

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
var thumbLayer = null;
var markerLayer = null;
var pinPopup = null;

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

// A click on a dot or thumbnail: the popup above it, and the host told.
function openPin(item, isThumbnail) {
  if (GvDisplay.hasId(item)) postToHost({ type: 'pin', id: item.id });
  // Leaflet's own offset puts the tip below the point; a thumbnail's popup
  // points at the thumbnail's top edge instead.
  var offsetY = isThumbnail ? 7 - GvThumbLayer.BOX.anchorY : 7;
  pinPopup = L.popup({ offset: [0, offsetY] }).setLatLng([item.lat, item.lng])
    .setContent(GvDisplay.popupHtml(item)).openOn(map);
}

function pinAt(layerPoint) {
  var thumb = thumbLayer.hitTest(layerPoint);
  if (thumb) return { item: thumb, isThumbnail: true };
  var dot = dotLayer.hitTest(layerPoint);
  return dot ? { item: dot, isThumbnail: false } : null;
}

function redraw() {
  if (!map) return;
  // A pin's popup goes with the markers it belonged to, as a bound popup
  // would: the new list may no longer hold that pin.
  if (pinPopup) {
    map.closePopup(pinPopup);
    pinPopup = null;
  }
  var zoom = map.getZoom();
  var items = GvDisplay.displayOfPlaceable(allPins, zoom);
  var clusters = [];
  var thumbs = [];
  var dots = [];
  for (var i = 0; i < items.length; i++) {
    var item = items[i];
    if (GvDisplay.isCluster(item)) clusters.push(item);
    else if (GvDisplay.showsThumbnail(item, zoom)) thumbs.push(item);
    else dots.push(item);
  }
  dotLayer.setItems(dots);
  thumbLayer.setItems(thumbs);
  markerLayer.setItems(clusters);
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

  // The pins' canvases ignore the mouse: clicks go to the map, which asks
  // the canvases what is under them.
  map.createPane('gvDots').classList.add('gv-pin-pane', 'gv-dot-pane');
  map.createPane('gvThumbs').classList.add('gv-pin-pane', 'gv-thumb-pane');
  dotLayer = new GvDotLayer.DotLayer({ pane: 'gvDots', className: 'gv-dots' }).addTo(map);
  thumbLayer = new GvThumbLayer.ThumbLayer({
    pane: 'gvThumbs',
    className: 'gv-thumbs',
    urlOf: function (item) {
      return GvDisplay.thumbnailUrl(pageConfig.thumbnailUrl, item.id, thumbVersion);
    },
  }).addTo(map);

  markers = L.layerGroup().addTo(map);
  markerLayer = GvMarkerLayer.createMarkerLayer(map, markers, clusterMarker);

  GvPointer.installPointer(map, {
    post: postToHost,
    pinAt: pinAt,
    openPin: openPin,
    banner: document.getElementById('geotag-banner'),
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
