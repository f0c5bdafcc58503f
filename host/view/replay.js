// The replay page's script: reads the run that channel-host wrote into the
// page and shows it with three.js. World z is up; lengths in metres.
(function () {
  'use strict';
  var started = performance.now();
  var data = JSON.parse(document.getElementById('replay-data').textContent);

  function block(id) {
    var element = document.getElementById(id);
    if (!element) return null;
    var text = atob(element.textContent);
    var bytes = new Uint8Array(text.length);
    for (var i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    return bytes.buffer;
  }
  function floats(id) { var b = block(id); return b ? new Float32Array(b) : null; }

  var frames = new Int32Array(block('replay-frames'));
  var times = floats('replay-times');
  var positions = floats('replay-positions');
  var rotations = new Int16Array(block('replay-rotations'));
  var count = frames.length;
  var bodies = data.bodies;
  var bodyCount = bodies.length;
  var html = document.documentElement;

  function fmt(v) {
    if (typeof v !== 'number' || !isFinite(v)) return String(v);
    var a = Math.abs(v);
    return a !== 0 && (a >= 1e5 || a < 1e-3) ? v.toExponential(3) : String(+v.toPrecision(4));
  }

  // Colours: distinct hues by the golden angle, bright against the dark
  // background; the arrows are white (forces) and pink (torques).
  function bodyColour(i) { return new THREE.Color().setHSL(((i * 137.508) % 360) / 360, 0.75, 0.55); }
  var forceColour = new THREE.Color(0xffffff), torqueColour = new THREE.Color(0xff8fe0);
  var colours = bodies.map(function (b, i) { return bodyColour(i); });
  html.setAttribute('data-colours', colours.map(function (c) { return '#' + c.getHexString(); }).join(' '));

  document.getElementById('scene').textContent = data.scene;
  document.getElementById('description').textContent = data.description;
  document.getElementById('description').title = data.description;

  // Where things are: the bounds of every recorded position of the bodies
  // that the simulation did not stop (a runaway body stopped far away would
  // leave the others a few pixels wide).
  var low = new THREE.Vector3(Infinity, Infinity, Infinity), high = low.clone().negate();
  var biggest = 0, sizes = [];
  bodies.forEach(function (b) {
    var extent = b.shape === 'sphere' ? 2 * b.size[0] : Math.max(b.size[0], b.size[1], b.size[2]);
    biggest = Math.max(biggest, extent);
    sizes.push(extent);
  });
  // How far each body reaches from its centre.
  var reach = bodies.map(function (b) {
    return b.shape === 'sphere' ? b.size[0] : 0.5 * Math.hypot(b.size[0], b.size[1], b.size[2]);
  });
  // When every body was stopped, all of them are framed.
  var everyStopped = bodies.every(function (b) { return b.stopped !== undefined; });
  for (var p = 0; p < positions.length; p += 3) {
    if (!everyStopped && bodies[(p / 3) % bodyCount].stopped !== undefined) continue;
    if (!isFinite(positions[p]) || !isFinite(positions[p + 1]) || !isFinite(positions[p + 2])) continue;
    low.min(new THREE.Vector3(positions[p], positions[p + 1], positions[p + 2]));
    high.max(new THREE.Vector3(positions[p], positions[p + 1], positions[p + 2]));
  }
  if (!(low.x <= high.x)) { low.set(-1, -1, 0); high.set(1, 1, 1); }
  if (data.ground) { low.z = Math.min(low.z, 0); }
  low.addScalar(-biggest / 2); high.addScalar(biggest / 2);
  var centre = low.clone().add(high).multiplyScalar(0.5);
  var radius = Math.max(high.clone().sub(low).length() / 2, 1);
  sizes.sort(function (a, b) { return a - b; });
  var typical = sizes.length ? sizes[sizes.length >> 1] : 1;

  // The view.
  var view = document.getElementById('view');
  var renderer = new THREE.WebGLRenderer({ antialias: true });
  renderer.setPixelRatio(window.devicePixelRatio || 1);
  view.appendChild(renderer.domElement);
  var scene = new THREE.Scene();
  scene.background = new THREE.Color(0x1d2128);
  var camera = new THREE.PerspectiveCamera(40, 1, radius / 1000, radius * 100);
  camera.up.set(0, 0, 1);
  var direction = new THREE.Vector3(0.45, -1, 0.55).normalize();
  // The whole scene in view, across the narrower of the two angles of view.
  function fit() {
    var vertical = THREE.Math.degToRad(camera.fov);
    var across = Math.min(vertical, 2 * Math.atan(Math.tan(vertical / 2) * camera.aspect));
    camera.position.copy(centre).addScaledVector(direction, 0.95 * radius / Math.sin(across / 2));
  }
  fit();
  var controls = new THREE.OrbitControls(camera, renderer.domElement);
  controls.target.copy(centre);
  controls.update();
  scene.add(new THREE.HemisphereLight(0xffffff, 0x40444c, 0.75));
  var sun = new THREE.DirectionalLight(0xffffff, 0.55);
  sun.position.set(0.6, -0.4, 1);
  scene.add(sun);

  var gridSize = Math.pow(10, Math.ceil(Math.log10(radius * 4)));
  var grid = new THREE.GridHelper(gridSize, 20, 0x59606b, 0x3a414b);
  grid.rotation.x = Math.PI / 2;
  if (data.ground) {
    var plane = new THREE.Mesh(new THREE.PlaneBufferGeometry(gridSize, gridSize),
      new THREE.MeshLambertMaterial({ color: 0x3b414a }));
    plane.position.set(centre.x, centre.y, -radius * 1e-4);
    grid.position.set(centre.x, centre.y, 0);
    scene.add(plane);
  } else {
    grid.position.set(centre.x, centre.y, low.z);
    grid.material.transparent = true;
    grid.material.opacity = 0.45;
  }
  scene.add(grid);
  document.getElementById('scale').textContent = 'grid squares of ' + fmt(gridSize / 20) + ' m';
  html.setAttribute('data-grid-square', String(gridSize / 20));

  // Bodies: one instanced mesh per shape, one instance per body.
  function instanced(geometry, indices) {
    var colour = new Float32Array(indices.length * 3);
    indices.forEach(function (b, k) { colours[b].toArray(colour, 3 * k); });
    geometry.setAttribute('color', new THREE.InstancedBufferAttribute(colour, 3));
    var mesh = new THREE.InstancedMesh(geometry,
      new THREE.MeshLambertMaterial({ vertexColors: THREE.VertexColors }), Math.max(indices.length, 1));
    mesh.count = indices.length;
    mesh.instanceMatrix.setUsage(THREE.DynamicDrawUsage);
    mesh.frustumCulled = false;
    scene.add(mesh);
    return mesh;
  }
  var boxIndices = [], sphereIndices = [];
  bodies.forEach(function (b, i) { (b.shape === 'sphere' ? sphereIndices : boxIndices).push(i); });
  var boxes = instanced(new THREE.BoxBufferGeometry(1, 1, 1), boxIndices);
  var spheres = instanced(new THREE.SphereBufferGeometry(1, 24, 16), sphereIndices);

  // Spin markers: a dark dot fixed on each body's surface, off every axis
  // of the body, so that a body turning about any of them shows it.
  var markerAt = bodies.map(function (b) {
    var d = new THREE.Vector3(0.8, 0, 0.6);
    if (b.shape === 'sphere') return { point: d.multiplyScalar(b.size[0]), size: 0.15 * b.size[0] };
    var half = [b.size[0] / 2, b.size[1] / 2, b.size[2] / 2];
    var out = Math.max(d.x / half[0], d.z / half[2]);
    return { point: d.divideScalar(out), size: 0.12 * Math.min(half[0], half[1], half[2]) };
  });
  var markers = new THREE.InstancedMesh(new THREE.SphereBufferGeometry(1, 10, 8),
    new THREE.MeshBasicMaterial({ color: 0x111111 }), Math.max(bodyCount, 1));
  markers.count = bodyCount;
  markers.instanceMatrix.setUsage(THREE.DynamicDrawUsage);
  markers.frustumCulled = false;
  scene.add(markers);
  // And a stripe round each sphere through the marker and the body's z
  // axis (the body's x-z plane): a sphere's outline never shows a turn.
  var stripes = new THREE.InstancedMesh(new THREE.TorusBufferGeometry(1.005, 0.025, 6, 64).rotateX(Math.PI / 2),
    new THREE.MeshBasicMaterial({ color: 0x111111 }), Math.max(sphereIndices.length, 1));
  stripes.count = sphereIndices.length;
  stripes.instanceMatrix.setUsage(THREE.DynamicDrawUsage);
  stripes.frustumCulled = false;
  scene.add(stripes);
  // Where body b's marker is at recorded frame i (world).
  function markerPosition(b, i) {
    var pose = bodyPose(b, i);
    return markerAt[b].point.clone().applyQuaternion(pose.rotation).add(pose.position);
  }

  // Trails: every body's path as one set of segments, frame after frame,
  // so that the path up to a frame is a prefix of it.
  var trailPoints = new Float32Array(Math.max(count - 1, 0) * bodyCount * 6);
  var trailColours = new Float32Array(trailPoints.length);
  for (var f = 1; f < count; ++f) {
    for (var b = 0; b < bodyCount; ++b) {
      var at = ((f - 1) * bodyCount + b) * 6, from = ((f - 1) * bodyCount + b) * 3, to = (f * bodyCount + b) * 3;
      var ok = isFinite(positions[from]) && isFinite(positions[to]);
      for (var k = 0; k < 3; ++k) {
        trailPoints[at + k] = ok ? positions[from + k] : 0;
        trailPoints[at + 3 + k] = ok ? positions[to + k] : 0;
      }
      var c = colours[b].clone().multiplyScalar(0.8);
      c.toArray(trailColours, at);
      c.toArray(trailColours, at + 3);
    }
  }
  var trailGeometry = new THREE.BufferGeometry();
  trailGeometry.setAttribute('position', new THREE.BufferAttribute(trailPoints, 3));
  trailGeometry.setAttribute('color', new THREE.BufferAttribute(trailColours, 3));
  var trails = new THREE.LineSegments(trailGeometry, new THREE.LineBasicMaterial({ vertexColors: THREE.VertexColors }));
  trails.frustumCulled = false;
  scene.add(trails);

  // Arrows: what each force or torque command added, in the frame the
  // command gave it; turned into world vectors here, as ODE does.
  var arrows = data.arrows.map(function (a, i) {
    return {
      source: a,
      vectors: a.vector ? null : floats('replay-arrow-' + i + '-vector'),
      points: a.point || a.pointFrame === 'centre' ? null : floats('replay-arrow-' + i + '-point')
    };
  });
  var stride = data.arrowStride || 1;
  // Through set(), as three.js's constructors turn NaN and a missing value
  // into 0: a position that is not a number hides the body (and with no
  // recorded frame there is none).
  function bodyPose(b, i) {
    var at = (i * bodyCount + b) * 3, r = (i * bodyCount + b) * 4;
    return {
      position: new THREE.Vector3().set(positions[at], positions[at + 1], positions[at + 2]),
      rotation: new THREE.Quaternion(rotations[r + 1], rotations[r + 2], rotations[r + 3], rotations[r]).normalize()
    };
  }
  function number(v) { return typeof v === 'number' ? v : NaN; }
  function triple(constant, series, i) {
    // JSON writes a number that is not finite as null.
    if (constant) return new THREE.Vector3().set(number(constant[0]), number(constant[1]), number(constant[2]));
    var k = Math.floor(i / stride) * 3;
    return series && k + 2 < series.length ? new THREE.Vector3().set(series[k], series[k + 1], series[k + 2])
      : new THREE.Vector3().set(NaN, NaN, NaN);
  }
  // The world point and vector of arrow `a` at recorded frame i.
  function arrowAt(a, i) {
    var s = a.source, pose = bodyPose(s.body, i);
    var vector = triple(s.vector, a.vectors, i);
    if (s.vectorFrame === 'body') vector.applyQuaternion(pose.rotation);
    var point = pose.position.clone();
    if (s.pointFrame !== 'centre') {
      var given = triple(s.point, a.points, i);
      point = s.pointFrame === 'body' ? given.applyQuaternion(pose.rotation).add(pose.position) : given;
    }
    return { point: point, vector: vector };
  }
  // The longest force and the longest torque are drawn a quarter of the
  // scene's size long, or three times a typical body's size if that is less.
  var longest = { force: 0, torque: 0 };
  for (var i = 0; i < count; i += Math.max(1, Math.floor(count / 200))) {
    arrows.forEach(function (a) {
      var v = arrowAt(a, i).vector.length();
      if (isFinite(v)) longest[a.source.kind] = Math.max(longest[a.source.kind], v);
    });
  }
  function arrowMesh(geometry, colour) {
    var mesh = new THREE.InstancedMesh(geometry, new THREE.MeshLambertMaterial({ color: colour }),
      Math.max(arrows.length, 1));
    mesh.instanceMatrix.setUsage(THREE.DynamicDrawUsage);
    mesh.frustumCulled = false;
    scene.add(mesh);
    return mesh;
  }
  // Unit shapes along +y from the origin, scaled per arrow.
  var shaftGeometry = new THREE.CylinderBufferGeometry(1, 1, 1, 8).translate(0, 0.5, 0);
  var headGeometry = new THREE.ConeBufferGeometry(1, 1, 12).translate(0, 0.5, 0);
  var meshes = {
    force: { shaft: arrowMesh(shaftGeometry, forceColour), head: arrowMesh(headGeometry, forceColour) },
    torque: { shaft: arrowMesh(shaftGeometry, torqueColour), head: arrowMesh(headGeometry, torqueColour) }
  };

  var legend = document.getElementById('legend');
  legend.innerHTML = '<span><i style="background:#fff"></i>force</span>' +
    '<span><i style="background:#ff8fe0"></i>torque (right-hand rule)</span>' +
    (data.ground ? '' : '<span>grid for reference: no ground in this scene</span>');

  // The bodies' legend: colour, name and whether the simulation stopped the
  // body; a click selects it. The first 200 are listed, and the first 200
  // stopped ones.
  var bodyRows = [], bodyTable = document.getElementById('bodies');
  var stoppedCount = 0;
  bodies.forEach(function (body, b) {
    if (body.stopped !== undefined) ++stoppedCount;
    if (b >= 200 && (body.stopped === undefined || stoppedCount > 200)) return;
    var row = bodyTable.insertRow();
    row.setAttribute('data-body', String(b));
    row.innerHTML = '<td><i style="background:#' + colours[b].getHexString() + '"></i></td><td title="' +
      escape(body.name) + '">' + escape(body.name) + '</td><td class="stopped">' +
      (body.stopped !== undefined ? 'stopped at t = ' + fmt(body.stopped) + ' s' : '') + '</td>';
    if (body.stopped !== undefined) row.setAttribute('data-stopped', String(body.stopped));
    row.addEventListener('click', function () { select(b === selected ? -1 : b); });
    bodyRows.push({ body: b, row: row });
  });
  if (bodyCount > bodyRows.length) {
    bodyTable.insertRow().innerHTML = '<td></td><td colspan="2">and ' + (bodyCount - bodyRows.length) + ' more</td>';
  }
  if (stoppedCount) {
    bodyTable.createCaption().textContent = stoppedCount + (stoppedCount === 1 ? ' body' : ' bodies') +
      ' stopped by the simulation after a fault (not framed by the camera)';
  }

  // Plots of the info values, with a cursor at the current time.
  var plotTimes = data.plotTimes, firstTime = count ? times[0] : 0;
  var lastTime = Math.max(plotTimes.length ? plotTimes[plotTimes.length - 1] : 0, count ? times[count - 1] : 0);
  var plots = data.plots.map(function (p, i) {
    var box = document.createElement('div');
    box.className = 'plot';
    if (p.body !== null && p.body !== undefined) box.setAttribute('data-body', String(p.body));
    if (p.range) box.setAttribute('data-range', p.range.join(' '));
    var colour = p.body !== null && p.body !== undefined ? colours[p.body] : new THREE.Color(0xc8c8c8);
    var label = document.createElement('div');
    var canvas = document.createElement('canvas');
    box.appendChild(label);
    box.appendChild(canvas);
    document.getElementById('plots').appendChild(box);
    var steps = new Int16Array(block('replay-plot-' + i));
    function value(s) { return s === -32768 || typeof p.min !== 'number' ? NaN : p.min + (s + 32767) / 65534 * (p.max - p.min); }
    var lows = [], highs = [];
    for (var k = 0; k < steps.length; k += 2) { lows.push(value(steps[k])); highs.push(value(steps[k + 1])); }
    function pick(event) {
      var r = canvas.getBoundingClientRect();
      show(nearest(firstTime + (event.clientX - r.left) / r.width * (lastTime - firstTime)));
    }
    canvas.addEventListener('mousedown', function (e) { pick(e); stop(); });
    canvas.addEventListener('mousemove', function (e) { if (e.buttons & 1) pick(e); });
    return { source: p, box: box, label: label, canvas: canvas, lows: lows, highs: highs,
      line: '#' + colour.getHexString(), fill: 'rgba(' + colour.toArray().map(function (c) {
        return Math.round(255 * c);
      }).join(',') + ',0.35)' };
  });
  if (!plots.length) document.getElementById('plots').textContent = 'No info value channels.';
  // A plot whose channel never gave a finite number (a run of no frames,
  // or a value that was NaN throughout) has no range to draw.
  var noValue = 'no finite value';
  function drawPlot(plot, time, frame) {
    var canvas = plot.canvas, w = canvas.clientWidth || 280, h = canvas.clientHeight || 54;
    if (canvas.width !== w || canvas.height !== h) { canvas.width = w; canvas.height = h; }
    var g = canvas.getContext('2d');
    g.fillStyle = '#14171c';
    g.fillRect(0, 0, w, h);
    // The range the host computed, by the rule of its SVG plot.
    var range = plot.source.range || [plot.source.min, plot.source.max];
    var lo = range[0], hi = range[1], span = lastTime - firstTime || 1;
    var empty = typeof lo !== 'number' || typeof hi !== 'number';
    if (!empty && hi === lo) { lo -= 1; hi += 1; }
    function x(t) { return (t - firstTime) / span * (w - 1); }
    function y(v) { return h - 3 - (v - lo) / (hi - lo) * (h - 6); }
    if (empty) {
      g.fillStyle = '#9aa3b0';
      g.font = '11px system-ui, sans-serif';
      g.textAlign = 'center';
      g.textBaseline = 'middle';
      g.fillText(noValue, w / 2, h / 2);
    } else {
      g.strokeStyle = plot.line;
      g.fillStyle = plot.fill;
      for (var k = 0; k < plot.lows.length; ++k) {
        if (!isFinite(plot.lows[k])) continue;
        var x0 = x(plotTimes[k]), x1 = k + 1 < plotTimes.length ? x(plotTimes[k + 1]) : x0 + 1;
        g.fillRect(x0, y(plot.highs[k]), Math.max(x1 - x0, 1), Math.max(y(plot.lows[k]) - y(plot.highs[k]), 1));
      }
      g.beginPath();
      var drawing = false;
      for (k = 0; k < plot.lows.length; ++k) {
        var mid = (plot.lows[k] + plot.highs[k]) / 2;
        if (!isFinite(mid)) { drawing = false; continue; }
        if (drawing) g.lineTo(x(plotTimes[k]), y(mid)); else g.moveTo(x(plotTimes[k]), y(mid));
        drawing = true;
      }
      g.stroke();
    }
    g.strokeStyle = '#ffcf4d';
    g.beginPath();
    g.moveTo(Math.round(x(time)) + 0.5, 0);
    g.lineTo(Math.round(x(time)) + 0.5, h);
    g.stroke();
    if (empty) {
      plot.label.textContent = plot.label.title = plot.source.label + ': ' + noValue;
      return;
    }
    var point = Math.min(Math.floor(frame / data.framesPerPoint), plot.lows.length - 1);
    var now = point >= 0 ? (plot.lows[point] === plot.highs[point] ? fmt(plot.lows[point])
      : fmt(plot.lows[point]) + ' to ' + fmt(plot.highs[point])) : '';
    plot.label.textContent = plot.source.label + ': ' + now;
    plot.label.title = plot.source.label + ', from ' + fmt(lo) + ' to ' + fmt(hi);
  }

  // The note on what was recorded.
  var note = !data.framesRun ? 'no frames run' : count === data.framesRun ? 'all ' + count + ' frames recorded'
    : 'recorded ' + count + ' of ' + data.framesRun + ' frames: at most ' +
      fmt(Math.min(data.mostPerSecond, 1 / data.interval)) + ' per simulated second';
  if (stride > 1) note += '; changing forces kept for every ' + stride + 'th recorded frame';
  document.getElementById('note').textContent = note;

  // State.
  var current = 0, playing = false, lastTick = 0, playTime = 0;
  var toggles = {
    forces: document.getElementById('show-forces'),
    torques: document.getElementById('show-torques'),
    trails: document.getElementById('show-trails')
  };
  var slider = document.getElementById('time');
  slider.max = String(Math.max(count - 1, 0));
  var scaleSlider = document.getElementById('arrow-scale');
  var values = document.getElementById('values');

  function nearest(t) {
    var lo = 0, hi = count - 1;
    if (hi < 0) return 0;
    while (hi - lo > 1) { var mid = (lo + hi) >> 1; if (times[mid] <= t) lo = mid; else hi = mid; }
    return Math.abs(times[hi] - t) < Math.abs(times[lo] - t) ? hi : lo;
  }

  var matrix = new THREE.Matrix4(), scale = new THREE.Vector3(), up = new THREE.Vector3(0, 1, 0);
  var hidden = new THREE.Matrix4().makeScale(0, 0, 0);
  function placeBodies(i) {
    var shown = [];
    for (var b = 0; b < bodyCount; ++b) {
      var at = markerPosition(b, i), r = markerAt[b].size;
      markers.setMatrixAt(b, isFinite(at.x) ? matrix.compose(at, new THREE.Quaternion(), scale.set(r, r, r)) : hidden);
      if (b < 50) shown.push(at.x, at.y, at.z);
    }
    markers.instanceMatrix.needsUpdate = true;
    sphereIndices.forEach(function (b, k) {
      var pose = bodyPose(b, i), r = bodies[b].size[0];
      stripes.setMatrixAt(k, isFinite(pose.position.x) ? matrix.compose(pose.position, pose.rotation, scale.set(r, r, r))
        : hidden);
    });
    stripes.instanceMatrix.needsUpdate = true;
    html.setAttribute('data-markers', shown.join(' '));
    [[boxes, boxIndices], [spheres, sphereIndices]].forEach(function (pair) {
      pair[1].forEach(function (b, k) {
        var pose = bodyPose(b, i), s = bodies[b].size;
        if (!isFinite(pose.position.x)) { pair[0].setMatrixAt(k, hidden); return; }
        if (bodies[b].shape === 'sphere') scale.set(s[0], s[0], s[0]); else scale.set(s[0], s[1], s[2]);
        pair[0].setMatrixAt(k, matrix.compose(pose.position, pose.rotation, scale));
      });
      pair[0].instanceMatrix.needsUpdate = true;
    });
  }
  function placeArrows(i) {
    var factor = Math.pow(10, +scaleSlider.value);
    var used = { force: 0, torque: 0 }, rows = [];
    arrows.forEach(function (a) {
      var kind = a.source.kind, w = arrowAt(a, i), length = w.vector.length();
      if (rows.length < 200 && values.open) rows.push([a.source, w]);
      if (!(length > 0) || !isFinite(length) || !isFinite(w.point.x)) return;
      if (!(kind === 'force' ? toggles.forces.checked : toggles.torques.checked)) return;
      var drawn = length / longest[kind] * Math.min(0.25 * radius, 3 * typical) * factor;
      var head = Math.min(0.35 * drawn, 0.3 * typical * factor);
      var width = Math.min(0.05 * typical, 0.08 * drawn);
      var turn = new THREE.Quaternion().setFromUnitVectors(up, w.vector.clone().divideScalar(length));
      var n = used[kind]++;
      // One at the centre starts at the body's surface, so that it shows.
      var start = w.point.clone();
      if (a.source.pointFrame === 'centre') start.addScaledVector(w.vector, reach[a.source.body] / length);
      meshes[kind].shaft.setMatrixAt(n, matrix.compose(start, turn, scale.set(width, drawn - head, width)));
      var tip = start.clone().addScaledVector(w.vector, (drawn - head) / length);
      meshes[kind].head.setMatrixAt(n, matrix.compose(tip, turn, scale.set(2.5 * width, head, 2.5 * width)));
    });
    ['force', 'torque'].forEach(function (kind) {
      meshes[kind].shaft.count = meshes[kind].head.count = used[kind];
      meshes[kind].shaft.instanceMatrix.needsUpdate = meshes[kind].head.instanceMatrix.needsUpdate = true;
    });
    if (values.open) {
      var table = '<table><tr><td>channel</td><td>body</td><td>point (m)</td><td>' +
        'force (N) or torque (N·m)</td></tr>';
      rows.forEach(function (r) {
        var p = r[1].point, v = r[1].vector;
        table += '<tr data-body="' + r[0].body + '" data-kind="' + r[0].kind + '" data-point="' +
          [p.x, p.y, p.z].join(' ') + '" data-vector="' + [v.x, v.y, v.z].join(' ') + '"><td>' +
          escape(r[0].name) + '</td><td>' + escape(bodies[r[0].body].name) + '</td><td>' +
          [p.x, p.y, p.z].map(fmt).join(', ') + '</td><td>' + r[0].kind + ' ' + [v.x, v.y, v.z].map(fmt).join(', ') +
          '</td></tr>';
      });
      document.getElementById('values-table').innerHTML = table + '</table>' +
        (arrows.length > rows.length ? '<div>the first ' + rows.length + ' of ' + arrows.length + '</div>' : '');
    }
  }
  function escape(text) {
    return String(text).replace(/[&<>"]/g, function (c) { return { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' }[c]; });
  }

  function render() {
    renderer.render(scene, camera);
    var canvas = renderer.domElement, r = canvas.getBoundingClientRect();
    var m = new THREE.Matrix4().multiplyMatrices(camera.projectionMatrix, camera.matrixWorldInverse);
    canvas.setAttribute('data-camera', m.elements.join(' '));
    canvas.setAttribute('data-rect', [r.left, r.top, r.width, r.height].join(' '));
    canvas.setAttribute('data-target', controls.target.toArray().join(' '));
    html.setAttribute('data-viewport', window.innerWidth + ' ' + window.innerHeight);
  }
  // Shows recorded frame i; how long that took (bodies, arrows, plots and
  // the render) is kept on the page.
  function show(i) {
    var before = performance.now();
    current = Math.max(0, Math.min(i, count - 1));
    slider.value = String(current);
    var time = count ? times[current] : 0, frame = count ? frames[current] : 0;
    if (follow.checked) keepOnSelected(current);
    placeBodies(current);
    placeArrows(current);
    trails.visible = toggles.trails.checked;
    trailGeometry.setDrawRange(0, current * bodyCount * 2);
    document.getElementById('clock').textContent = 't = ' + time.toFixed(3) + ' s, frame ' + frame + ' of ' +
      data.framesRun;
    plots.forEach(function (p) { drawPlot(p, time, frame); });
    html.setAttribute('data-frame', String(frame));
    html.setAttribute('data-time', String(time));
    render();
    html.setAttribute('data-frame-ms', (performance.now() - before).toFixed(1));
  }

  // Selecting, following and naming bodies.
  var selected = -1, follow = document.getElementById('follow'), speed = document.getElementById('speed');
  var tip = document.getElementById('tip');
  function select(b) {
    selected = b;
    bodyRows.forEach(function (r) { r.row.classList.toggle('selected', r.body === b); });
    plots.forEach(function (p) { p.box.classList.toggle('selected', b >= 0 && p.source.body === b); });
    html.setAttribute('data-selected', b >= 0 ? bodies[b].name : '');
    show(current);
  }
  // The camera moves with the selected body, keeping its angle and distance.
  function keepOnSelected(i) {
    if (selected < 0) return;
    var at = bodyPose(selected, i).position;
    if (!isFinite(at.x) || !isFinite(at.y) || !isFinite(at.z)) return;
    camera.position.add(at.clone().sub(controls.target));
    controls.target.copy(at);
    controls.update();
  }
  // The body drawn under a mouse event, nearest first: -1 for none.
  function bodyAt(event) {
    var r = renderer.domElement.getBoundingClientRect(), x = event.clientX - r.left, y = event.clientY - r.top;
    var perPixel = 2 * Math.tan(THREE.Math.degToRad(camera.fov) / 2) / Math.max(r.height, 1);
    var best = -1, bestDistance = Infinity, v = new THREE.Vector3();
    for (var b = 0; b < bodyCount; ++b) {
      var at = bodyPose(b, current).position;
      if (!isFinite(at.x)) continue;
      v.copy(at).project(camera);
      if (!(Math.abs(v.z) <= 1)) continue;
      var px = (v.x + 1) / 2 * r.width, py = (1 - v.y) / 2 * r.height;
      var shown = Math.max(reach[b] / (at.distanceTo(camera.position) * perPixel), 6);
      var away = Math.hypot(px - x, py - y), distance = at.distanceTo(camera.position);
      if (away <= shown && distance < bestDistance) { best = b; bestDistance = distance; }
    }
    return best;
  }
  var pressed = null;
  renderer.domElement.addEventListener('mousedown', function (e) { pressed = [e.clientX, e.clientY]; });
  renderer.domElement.addEventListener('mouseup', function (e) {
    if (pressed && Math.hypot(e.clientX - pressed[0], e.clientY - pressed[1]) < 4) select(bodyAt(e));
    pressed = null;
  });
  renderer.domElement.addEventListener('mousemove', function (e) {
    if (e.buttons) return;
    var b = bodyAt(e);
    tip.style.display = b >= 0 ? 'block' : 'none';
    if (b < 0) return;
    var r = view.getBoundingClientRect();
    tip.textContent = bodies[b].name + (bodies[b].stopped !== undefined ? ' (stopped)' : '');
    tip.style.left = (e.clientX - r.left + 12) + 'px';
    tip.style.top = (e.clientY - r.top + 8) + 'px';
  });
  renderer.domElement.addEventListener('mouseleave', function () { tip.style.display = 'none'; });
  follow.addEventListener('input', function () { show(current); });

  function stop() { playing = false; document.getElementById('play').textContent = 'Play'; }
  function tick(now) {
    if (!playing) return;
    playTime += (now - lastTick) / 1000 * +speed.value;
    lastTick = now;
    var t = playTime;
    if (t >= times[count - 1]) { show(count - 1); stop(); return; }
    var next = current;
    while (next + 1 < count && times[next + 1] <= t) ++next;
    if (next !== current) show(next);
    requestAnimationFrame(tick);
  }
  document.getElementById('play').addEventListener('click', function () {
    if (playing || !count) { stop(); return; }
    if (current >= count - 1) show(0);
    playing = true;
    playTime = times[current];
    this.textContent = 'Pause';
    lastTick = performance.now();
    requestAnimationFrame(tick);
  });
  slider.addEventListener('input', function () { stop(); show(+slider.value); });
  [toggles.forces, toggles.torques, toggles.trails, scaleSlider].forEach(function (e) {
    e.addEventListener('input', function () { show(current); });
  });
  values.addEventListener('toggle', function () { show(current); });
  controls.addEventListener('change', render);

  var fitted = false;
  function resize() {
    var w = Math.max(view.clientWidth, 1), h = Math.max(view.clientHeight, 1);
    renderer.setSize(w, h);
    camera.aspect = w / h;
    camera.updateProjectionMatrix();
    if (!fitted) { fit(); controls.update(); fitted = true; }
    show(current);
  }
  window.addEventListener('resize', resize);

  // The fragment picks the moment and what is shown:
  // #t=1.5&forces=0&torques=1&trails=0&values=1
  // A pair that does not decode (#t=%, #values=%ZZ) is ignored.
  function decoded(text) {
    try { return decodeURIComponent(text); } catch (e) { return null; }
  }
  function applyFragment() {
    var options = Object.create(null);
    location.hash.replace(/^#/, '').split('&').forEach(function (pair) {
      var kv = pair.split('='), key = decoded(kv[0]), value = decoded(kv[1] || '');
      if (key && value !== null) options[key] = value;
    });
    ['forces', 'torques', 'trails'].forEach(function (k) { if (k in options) toggles[k].checked = options[k] !== '0'; });
    if ('values' in options) values.open = options.values !== '0';
    stop();
    show('t' in options && isFinite(parseFloat(options.t)) ? nearest(parseFloat(options.t)) : current);
  }
  window.addEventListener('hashchange', applyFragment);
  resize();
  applyFragment();

  // The fragment's body options: #body=NAME selects a body, follow=1
  // follows it, speed=2 plays twice as fast. A pair that does not decode is
  // left out.
  function applyBodyFragment() {
    var options = {};
    location.hash.replace(/^#/, '').split('&').forEach(function (pair) {
      var kv = pair.split('=');
      try { options[decodeURIComponent(kv[0])] = decodeURIComponent(kv[1] || ''); } catch (e) { /* ignored */ }
    });
    if ('follow' in options) follow.checked = options.follow !== '0';
    if ('speed' in options && ['0.25', '0.5', '1', '2', '4'].indexOf(options.speed) >= 0) speed.value = options.speed;
    if ('body' in options) {
      select(bodies.map(function (b) { return b.name; }).indexOf(options.body));
    } else {
      show(current);
    }
  }
  window.addEventListener('hashchange', applyBodyFragment);
  applyBodyFragment();

  if (!count) {
    var message = document.getElementById('message');
    message.style.display = 'flex';
    message.textContent = 'Nothing to replay: the run had no frames.';
    document.getElementById('play').disabled = slider.disabled = true;
  }

  html.setAttribute('data-state', 'ready');
  html.setAttribute('data-frames', String(count));
  html.setAttribute('data-bodies', String(bodyCount));
  html.setAttribute('data-load-ms', (performance.now() - started).toFixed(0));
  document.title = 'replay ready: ' + count + ' frames, ' + bodyCount + ' bodies';
})();
