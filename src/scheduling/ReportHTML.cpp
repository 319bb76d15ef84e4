//===- ReportHTML.cpp - Schedules as an HTML report -----------------------===//
//
// The report is one page: a style sheet, the JSON document of ReportJSON.cpp
// in a data block, and a script that draws every schedule from it. Drawing
// in the browser keeps the page small (the data is written once, the
// drawing code once for all schedules) and makes the JSON and the picture
// agree by construction. The page loads nothing: no fonts, scripts or
// images from elsewhere.
//
// What the script draws, per schedule (class names in brackets, which the
// browser tests look for):
//   1. the summary [summary]: class, scheduler, II, MII and what bounds it,
//      proof, schedule length, MaxLive;
//   2. the chart [chart]: one row per operation [op-row], time steps as
//      columns, a bar from start to end of latency [bar], coloured by stage
//      when there is an II, placed within its step by its start time in
//      cycle when chained; rows of the bounding recurrence [critical];
//      hovering or clicking a row marks its predecessors [pred] and
//      successors [succ] and lists its dependences [details]; a link
//      `#op=<schedule>.<operation>` (positions from 0) selects one;
//   3. the reservation table [reservation]: resource types with limits by
//      slot (time step without an II), each cell [cell] naming its
//      operations, a full cell [full] or an oversubscribed one [over];
//   4. the lifetimes [lifetimes]: values alive per slot, the largest
//      [max], and every value's lifetime.
//
//===----------------------------------------------------------------------===//

#include "scheduling/Report.h"

using namespace morva::scheduling;

// Turns a list of schedules into one HTML page, written to a stream in three pieces: this head,
// the JSON document with its < characters escaped, and the tail with the script. The head ends
// inside an open data block that the first characters of the tail close, so only the JSON may come
// between the two. The style rules here and the script in the tail use the same class names, such
// as op-row, critical, full and over, and a name changed in one has to change in the other. Both
// literals are the same for every report; what differs comes from the JSON.
static const char *const pageHead = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Schedule report</title>
<style>
body { font: 14px/1.4 system-ui, -apple-system, "Segoe UI", Helvetica, Arial, sans-serif; color: #1d232a; background: #fff; margin: 16px 24px; }
h1 { font-size: 20px; margin: 0 0 8px; }
h2 { font-size: 17px; margin: 0 0 8px; }
h3 { font-size: 14px; margin: 14px 0 4px; color: #39424c; }
section.schedule { border: 1px solid #d5dbe1; border-radius: 6px; padding: 12px 16px; margin: 0 0 18px; }
.where { color: #66707a; font-weight: normal; font-size: 13px; }
table { border-collapse: collapse; }
table.summary td { padding: 1px 12px 1px 0; vertical-align: top; }
table.summary td:first-child { color: #66707a; white-space: nowrap; }
.notes { margin: 4px 0; padding-left: 18px; color: #8a4b00; }
svg.chart text { font: 12px system-ui, -apple-system, "Segoe UI", Helvetica, Arial, sans-serif; fill: #1d232a; }
svg.chart .grid { stroke: #e6eaee; }
svg.chart .stage-line { stroke: #9aa4ae; stroke-dasharray: 4 3; }
svg.chart .axis { fill: #66707a; }
svg.chart .bar { stroke: #1d232a; stroke-width: 0.6; }
svg.chart .op-row { cursor: pointer; }
svg.chart .op-row .band { fill: transparent; }
svg.chart .op-row:hover .band, svg.chart .op-row.selected .band { fill: #eef3f8; }
svg.chart .op-row.critical .bar { stroke: #c21d1d; stroke-width: 2.5; }
svg.chart .op-row.critical .label { fill: #c21d1d; font-weight: 600; }
svg.chart .op-row.pred .band { fill: #e3f1e3; }
svg.chart .op-row.succ .band { fill: #fbeede; }
svg.chart .edge { stroke: #c21d1d; stroke-width: 1.5; fill: none; }
.legend span { display: inline-block; margin-right: 10px; font-size: 12px; }
.legend i { display: inline-block; width: 12px; height: 12px; margin-right: 4px; vertical-align: -2px; border: 1px solid #1d232a; }
.details { min-height: 1.4em; font-size: 13px; color: #39424c; margin: 2px 0 6px; }
table.reservation th, table.reservation td, table.lifetimes th, table.lifetimes td { border: 1px solid #d5dbe1; padding: 2px 6px; font-size: 12px; text-align: center; }
table.reservation th.rsrc, table.lifetimes th.rsrc { text-align: left; white-space: nowrap; }
table.reservation td.cell { min-width: 36px; }
table.reservation td.full { background: #fde8c8; }
table.reservation td.over { background: #f7c3c3; }
table.lifetimes td.max { background: #fde8c8; font-weight: 600; }
.muted { color: #66707a; }
.empty { color: #66707a; font-style: italic; }
</style>
</head>
<body>
<h1>Schedule report</h1>
<div id="report"></div>
<script type="application/json" id="schedule-data">
)html";

static const char *const pageTail = R"html(</script>
<script>
(function () {
  'use strict';
  var SVG_NS = 'http://www.w3.org/2000/svg';
  var STAGE_COLOURS = ['#7fb3e6', '#f5b971', '#8fd19e', '#f19c9c', '#b9a3e3',
                       '#f2dc7a', '#86d3cf', '#e6a6cf', '#c9b29b', '#c4c9ce'];
  var MAX_COLUMNS = 256;

  function element(tag, attributes, text) {
    var node = document.createElement(tag);
    for (var key in attributes) node.setAttribute(key, attributes[key]);
    if (text !== undefined) node.textContent = text;
    return node;
  }
  function shape(tag, attributes, text) {
    var node = document.createElementNS(SVG_NS, tag);
    for (var key in attributes) node.setAttribute(key, attributes[key]);
    if (text !== undefined) node.textContent = text;
    return node;
  }
  function has(value) { return value !== undefined && value !== null; }

  function describeBounds(s) {
    var b = s.bounds;
    if (!b) return null;
    var parts = ['recurrences ' + b.recurrenceMII];
    if (s.resources.length) parts.push('resources ' + b.resourceMII);
    var text = b.mii + ' (' + parts.join(', ') + ')';
    var why = [];
    if (b.recurrence && b.recurrence.operations.length) {
      var names = b.recurrence.operations.map(function (i) { return s.operations[i].name; });
      names.push(names[0]);
      why.push('recurrence ' + names.join(' \u2192 ') + ': latency ' + b.recurrence.latency +
               ' over distance ' + b.recurrence.distance + ' gives ' + b.recurrenceMII);
    }
    if (b.resource)
      why.push('resource ' + b.resource.name + ': ' + b.resource.uses + ' uses per iteration, limit ' +
               b.resource.limit +
               (b.resource.occupancy ? ', each held ' + b.resource.occupancy + ' steps' : '') +
               ' gives ' + b.resourceMII);
    if (why.length) text += '; bound by ' + why.join('; ');
    return text;
  }

  function renderSummary(s) {
    var table = element('table', {'class': 'summary'});
    function row(label, value) {
      if (!has(value)) return;
      var tr = element('tr');
      tr.appendChild(element('td', {}, label));
      tr.appendChild(element('td', {}, String(value)));
      table.appendChild(tr);
    }
    row('Class', s['class']);
    row('Scheduler', s.scheduler);
    row('II', s.ii);
    row('MII', describeBounds(s));
    if (has(s.provenOptimal))
      row('Proven', s.provenOptimal ? 'II proven optimal' :
          'not proven optimal' + (has(s.provenLowerBound) ? '; every II below ' +
          s.provenLowerBound + ' proven infeasible' : ''));
    row('Schedule length', s.length);
    if (has(s.maxLive))
      row('MaxLive', s.maxLive + ' (values alive in the fullest slot: the registers the loop needs)');
    if (has(s.cycleTime)) row('Cycle time', s.cycleTime);
    return table;
  }

  // The selection function of each schedule's chart, for a link that names
  // an operation (#op=<schedule>.<operation>).
  var selectors = [];

  function renderChart(s, details, k) {
    var ops = s.operations;
    var critical = {};
    if (s.bounds && s.bounds.recurrence)
      s.bounds.recurrence.operations.forEach(function (i) { critical[i] = true; });
    var preds = ops.map(function () { return []; });
    var succs = ops.map(function () { return []; });
    s.dependences.forEach(function (d) {
      preds[d.to].push(d);
      succs[d.from].push(d);
    });
    var steps = Math.max(1, s.length);
    ops.forEach(function (o) { if (has(o.start)) steps = Math.max(steps, o.start + 1); });
    var delays = {};
    s.operatorTypes.forEach(function (t) { delays[t.name] = t; });
    var chained = has(s.cycleTime) && s.cycleTime > 0;
    var labelWidth = 12 + 7.2 * Math.min(40, Math.max(8, Math.max.apply(null,
        ops.map(function (o) { return (o.name + (o.location ? '  ' + o.location : '')).length; }).concat([0]))));
    var column = Math.min(chained ? 160 : 40, 900 / steps); // the chart stays about 900 wide
    var rowHeight = 22, top = 22;
    var width = labelWidth + steps * column + 8;
    var height = top + ops.length * rowHeight + 6;
    var svg = shape('svg', {'class': 'chart', width: width, height: height,
                            viewBox: '0 0 ' + width + ' ' + height});
    // Grid lines far enough apart for their numbers, every 1, 2 or 5 times
    // a power of ten steps, however long the schedule.
    var gap = Math.max(24, 7.5 * String(steps).length + 8), every = 1;
    while (every * column < gap)
      every *= String(every).charAt(0) === '2' ? 2.5 : 2;
    for (var t = 0; t <= steps; t += every) {
      var x = labelWidth + t * column;
      svg.appendChild(shape('line', {'class': 'grid', x1: x, x2: x, y1: top - 4, y2: height - 6}));
      if (t < steps)
        svg.appendChild(shape('text', {'class': 'axis', x: x + 2, y: 14}, String(t)));
    }
    if (has(s.ii) && s.ii > 0 && steps / s.ii <= 100)
      for (var b = s.ii; b < steps; b += s.ii) {
        var xb = labelWidth + b * column;
        svg.appendChild(shape('line', {'class': 'stage-line', x1: xb, x2: xb, y1: top - 4, y2: height - 6}));
      }
    var rows = [];
    ops.forEach(function (o, i) {
      var y = top + i * rowHeight;
      var g = shape('g', {'class': 'op-row' + (critical[i] ? ' critical' : ''), 'data-op': i});
      g.appendChild(shape('rect', {'class': 'band', x: 0, y: y, width: width, height: rowHeight}));
      var label = o.name + (o.location ? '  ' + o.location : '');
      g.appendChild(shape('text', {'class': 'label', x: 4, y: y + 15}, label));
      if (has(o.start)) {
        // Chained: placed by its start in cycle; an operation of latency 0
        // spans its delay within the step.
        var offset = 0, span = has(o.latency) ? o.latency : 0;
        if (chained && has(o.startInCycle)) {
          offset = Math.min(0.95, o.startInCycle / s.cycleTime);
          var type = delays[o.operatorType] || {};
          span = span > 0 ? span - offset :
              Math.min(1 - offset, (type.incomingDelay || 0) / s.cycleTime);
        }
        span = Math.max(span, 0.15);
        var colour = has(o.stage) ? STAGE_COLOURS[o.stage % STAGE_COLOURS.length] : STAGE_COLOURS[0];
        var bar = shape('rect', {'class': 'bar', x: labelWidth + (o.start + offset) * column, y: y + 4,
                                 width: Math.max(span * column, 3), height: rowHeight - 8, rx: 2, fill: colour});
        var tip = o.name + ': start ' + o.start + ', end ' + o.end;
        if (has(o.stage)) tip += ', stage ' + o.stage + ', slot ' + o.slot;
        if (has(o.startInCycle)) tip += ', start in cycle ' + o.startInCycle;
        bar.appendChild(shape('title', {}, tip));
        g.appendChild(bar);
      }
      rows.push(g);
      svg.appendChild(g);
    });
    // The bounding recurrence's dependences as arrows between bar ends.
    if (s.bounds && s.bounds.recurrence) {
      s.bounds.recurrence.steps.forEach(function (d) {
        var from = ops[d.from], to = ops[d.to];
        if (!has(from.end) || !has(to.start)) return;
        var x1 = labelWidth + from.end * column, y1 = top + d.from * rowHeight + rowHeight / 2;
        var x2 = labelWidth + (to.start + (d.distance || 0) * (s.ii || 0)) * column;
        var y2 = top + d.to * rowHeight + rowHeight / 2;
        if (x2 > width) x2 = width - 2;
        svg.appendChild(shape('path', {'class': 'edge', d: 'M' + x1 + ' ' + y1 + ' L' + x2 + ' ' + y2}));
      });
    }

    var pinned = null;
    function describe(i) {
      function list(deps, end) {
        return deps.map(function (d) {
          return ops[d[end]].name + (d.distance ? ' (distance ' + d.distance + ')' : '') +
                 (d.auxiliary ? ' (ordering)' : '');
        }).join(', ') || 'none';
      }
      var o = ops[i];
      var text = o.name + ' [' + o.op + ']: start ' + o.start;
      if (has(o.stage)) text += ', stage ' + o.stage + ', slot ' + o.slot;
      if (o.resources.length) text += ', uses ' + o.resources.join(', ');
      return text + '. Depends on: ' + list(preds[i], 'from') + '. Used by: ' + list(succs[i], 'to') + '.';
    }
    function mark(i) {
      rows.forEach(function (g) { g.classList.remove('selected', 'pred', 'succ'); });
      if (i === null) { details.textContent = 'Hover over or click an operation to see its dependences.'; return; }
      rows[i].classList.add('selected');
      preds[i].forEach(function (d) { rows[d.from].classList.add('pred'); });
      succs[i].forEach(function (d) { rows[d.to].classList.add('succ'); });
      details.textContent = describe(i);
    }
    rows.forEach(function (g, i) {
      g.addEventListener('mouseenter', function () { mark(i); });
      g.addEventListener('mouseleave', function () { mark(pinned); });
      g.addEventListener('click', function () { pinned = pinned === i ? null : i; mark(pinned); });
    });
    mark(null);
    selectors[k] = function (i) { if (i < rows.length) { pinned = i; mark(i); } };
    return svg;
  }

  function renderLegend(s) {
    var used = {};
    s.operations.forEach(function (o) { if (has(o.stage)) used[o.stage] = true; });
    var stages = Object.keys(used).map(Number).sort(function (a, b) { return a - b; });
    var legend = element('div', {'class': 'legend'});
    stages.forEach(function (k) {
      var item = element('span');
      var swatch = element('i');
      swatch.style.background = STAGE_COLOURS[k % STAGE_COLOURS.length];
      item.appendChild(swatch);
      item.appendChild(document.createTextNode('stage ' + k));
      legend.appendChild(item);
    });
    if (s.bounds && s.bounds.recurrence && s.bounds.recurrence.operations.length) {
      var item2 = element('span', {}, '');
      var swatch2 = element('i');
      swatch2.style.border = '2.5px solid #c21d1d';
      item2.appendChild(swatch2);
      item2.appendChild(document.createTextNode('bounding recurrence'));
      legend.appendChild(item2);
    }
    return legend;
  }

  function renderReservation(s) {
    var cyclic = has(s.ii);
    var columns = cyclic ? s.ii : Math.max(1, s.length);
    var shown = Math.min(columns, MAX_COLUMNS);
    var table = element('table', {'class': 'reservation'});
    var head = element('tr');
    head.appendChild(element('th', {'class': 'rsrc'}, 'Resource'));
    for (var c = 0; c < shown; ++c)
      head.appendChild(element('th', {}, (cyclic ? 'slot ' : 'step ') + c));
    table.appendChild(head);
    s.resources.forEach(function (r) {
      var tr = element('tr', {'class': 'rsrc-row'});
      tr.appendChild(element('th', {'class': 'rsrc'}, r.name + (has(r.limit) ? ' (limit ' + r.limit + ')' : '')));
      var users = [];
      for (var k = 0; k < shown; ++k) users.push([]);
      s.operations.forEach(function (o) {
        var at = cyclic ? o.slot : o.start;
        if (has(at) && at < shown && o.resources.indexOf(r.name) >= 0 &&
            users[at].indexOf(o.name) < 0)
          users[at].push(o.name);
      });
      users.forEach(function (names, k) {
        var cls = 'cell';
        if (has(r.limit) && r.limit > 0 && names.length >= r.limit) cls += names.length > r.limit ? ' over' : ' full';
        tr.appendChild(element('td', {'class': cls, 'data-slot': k}, names.join(', ')));
      });
      table.appendChild(tr);
    });
    return table;
  }

  function renderLifetimes(s) {
    var box = element('div');
    if (s.livePerSlot) {
      var table = element('table', {'class': 'lifetimes'});
      var slots = element('tr'), live = element('tr');
      slots.appendChild(element('th', {'class': 'rsrc'}, 'slot'));
      live.appendChild(element('th', {'class': 'rsrc'}, 'values alive'));
      s.livePerSlot.slice(0, MAX_COLUMNS).forEach(function (n, k) {
        slots.appendChild(element('th', {}, String(k)));
        live.appendChild(element('td', {'class': 'live' + (n === s.maxLive ? ' max' : ''), 'data-slot': k}, String(n)));
      });
      table.appendChild(slots);
      table.appendChild(live);
      box.appendChild(table);
    }
    var held = s.lifetimes.filter(function (l) { return l.end > l.begin; });
    if (held.length) {
      var list = held.map(function (l) {
        var name = s.operations[l.producer].name + (l.result ? '#' + l.result : '');
        return name + ' [' + l.begin + ', ' + l.end + ')';
      });
      var free = s.lifetimes.length - held.length;
      box.appendChild(element('p', {'class': 'muted'}, 'Values, alive from ready to last read: ' +
          list.join(', ') + (free ? '; ' + free + ' read as soon as ready need no register' : '') + '.'));
    }
    return box;
  }

  function renderSchedule(s, k) {
    var section = element('section', {'class': 'schedule', id: 'schedule-' + k});
    var title = element('h2', {}, s.name);
    if (s.location) title.appendChild(element('span', {'class': 'where'}, '  ' + s.location));
    section.appendChild(title);
    section.appendChild(renderSummary(s));
    if (s.notes && s.notes.length) {
      var notes = element('ul', {'class': 'notes'});
      s.notes.forEach(function (n) { notes.appendChild(element('li', {}, n)); });
      section.appendChild(notes);
    }
    section.appendChild(element('h3', {}, 'Operations by time step'));
    section.appendChild(renderLegend(s));
    var details = element('div', {'class': 'details'});
    section.appendChild(renderChart(s, details, k));
    section.appendChild(details);
    if (s.resources.length) {
      section.appendChild(element('h3', {}, has(s.ii) ? 'Reservation table (slots of the II)' : 'Resource use by time step'));
      section.appendChild(renderReservation(s));
    }
    if (has(s.maxLive)) {
      section.appendChild(element('h3', {}, 'Values alive per slot (MaxLive ' + s.maxLive + ')'));
      section.appendChild(renderLifetimes(s));
    }
    return section;
  }

  var data = JSON.parse(document.getElementById('schedule-data').textContent);
  var root = document.getElementById('report');
  if (!data.schedules.length)
    root.appendChild(element('p', {'class': 'empty'}, 'This run scheduled nothing.'));
  data.schedules.forEach(function (s, k) { root.appendChild(renderSchedule(s, k)); });
  var link = /^#op=(\d+)\.(\d+)$/.exec(window.location.hash);
  if (link && selectors[+link[1]]) selectors[+link[1]](+link[2]);
  document.body.setAttribute('data-rendered', data.schedules.length);
})();
</script>
</body>
</html>
)html";

// Streams the page without holding it whole: only the JSON is collected in memory, because it has
// to be scanned before it goes out. The schedules are handed on to writeScheduleJSON unread. An
// empty list is no special case here; the script shows a notice when the schedules array of the
// document is empty. Nothing is returned, and os is neither flushed nor closed, so a caller that
// cares about write errors has to ask the stream.
void morva::scheduling::writeScheduleHTML(llvm::ArrayRef<std::string> schedules,
                                          llvm::raw_ostream &os) {
  // The head has to go out first, since it opens the data block the JSON belongs in. The block's
  // type, application/json, keeps the browser from running its content; the script fetches it
  // through textContent. The head also declares utf-8, so the bytes that follow have to be UTF-8
  // for names to show correctly. It ends with a line break after the opening tag, which JSON.parse
  // skips as white space.
  os << pageHead;
  // Inside a script element `</script` or `<!--` would change how the page
  // reads on. A `<` of JSON stands only inside a string, where `\u003c` is
  // the same character.
  std::string document;
  // The JSON is collected in document so that its < characters can be replaced; written straight
  // to os, they would reach the page as they are. raw_string_ostream keeps a reference to the
  // string, not a copy, so document has to be declared first and outlive it. The stream has no
  // buffer of its own, so the text is complete once the writer returns and needs no flush before
  // it is read.
  llvm::raw_string_ostream json(document);
  // The script tests optional fields such as ii, bounds, notes and maxLive before it uses them,
  // but reads operations, dependences, resources and operatorTypes of a schedule untested, so a
  // missing one stops the drawing with an exception. A schedule with maxLive needs lifetimes as
  // well. The from and to of a dependence, the operations of a recurrence and the producer of a
  // lifetime are positions in the operations array, so a change to the order of that array has to
  // renumber them too.
  writeScheduleJSON(schedules, json);
  // The part of the document not yet written. StringRef owns no characters, so document must not
  // change while the loop runs: an append could move the text and leave the view dangling.
  // Dropping a prefix changes just the pointer and the length, and the search resumes where the
  // last one ended, so the whole pass takes time linear in the length of the document and makes no
  // second copy of it.
  llvm::StringRef rest = document;
  // The condition assigns at before the body reads it, and at counts from the start of rest, not
  // of document. For {"name":"a<b"} the first search gives 10: the ten characters up to and
  // including the a are written, then the escape, and rest becomes b"}. The second search finds
  // nothing, the loop ends, and the remaining three characters are written after it. A document
  // without any < skips the loop.
  for (size_t at; (at = rest.find('<')) != llvm::StringRef::npos;) {
    os << rest.take_front(at) << "\\u003c";
    // Drops the replaced character along with the text before it. With at alone the < would stay
    // in front, find would return 0 each time, and the loop would not end. For a<<b the second
    // search returns 0, so nothing is written between the two escapes. A < at the very end makes
    // at + 1 the full length, which leaves rest empty, and the next search finds nothing.
    rest = rest.drop_front(at + 1);
  }
  // Writes what follows the last <, then the tail, whose first characters end the data block. The
  // script scales to long schedules by itself: without a cycle time, 10 steps are drawn 40 units
  // wide each, while 300 steps get 900 / 300 = 3 units each and a numbered grid line every 20
  // steps. The reservation and per-slot tables stop at 256 columns, so an II of 300 shows slots 0
  // to 255. The ten stage colours repeat, so stage 12 looks like stage 2.
  os << rest << pageTail;
}
