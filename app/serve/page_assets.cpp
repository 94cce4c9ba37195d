/*
 * Holds the screen's stylesheet and its script as two constant texts. The script takes the token
 * and page settings from the HTML, checks the form through /api/check and starts jobs through
 * /api/jobs. A job's status events then drive the progress bar, the page images of a preview and,
 * once a print is done, the click on a download link. Starting another preview cancels one still
 * under way, while printing.job holds a single print and keeps both download buttons disabled
 * until its final status. Ids, classes and data attributes in both texts must agree with the
 * page's HTML.
 */
#include "app/serve/page_assets.h"

namespace nrw::app::serve {

// The script shows and hides elements through the hidden attribute; !important on [hidden] keeps
// that working for .andamento, whose own display: flex would otherwise win. showErrors toggles
// .invalido on a field, and the data-kind rules put a boolean's box beside its label with the
// error on a full row below. .lista:empty drops the border of a picker list without items.
// applyZoom sets the page image's width, and .folha scrolls when the image outgrows it. The raw
// string ends at the first )css followed by a double quote, so the rules must not contain that
// sequence.
const char* const kScreenCss = R"css(
:root { font-family: "DejaVu Sans", Verdana, sans-serif; font-size: 14px; color: #1d1d1f; background: #eef0f3; }
* { box-sizing: border-box; }
[hidden] { display: none !important; }
body { margin: 0; }
header { background: #234; color: #fff; padding: 10px 20px; display: flex; align-items: baseline; gap: 20px; }
header h1 { font-size: 20px; margin: 0; }
header .base { margin: 0; opacity: 0.85; }
header code { color: #fff; }
main { display: grid; grid-template-columns: minmax(380px, 460px) 1fr; gap: 16px; padding: 16px; align-items: start; }
form { background: #fff; border-radius: 6px; padding: 12px 16px; box-shadow: 0 1px 3px rgba(0,0,0,.15); }
fieldset { border: 1px solid #ccd; border-radius: 4px; margin: 0 0 12px; padding: 8px 12px; }
legend { font-weight: bold; padding: 0 4px; }
.campo { margin: 8px 0; }
.campo label { display: block; font-weight: 600; margin-bottom: 3px; }
.campo label code { font-weight: normal; color: #667; font-size: 11px; }
.campo[data-kind="boolean"] { display: flex; flex-wrap: wrap; align-items: baseline; }
.campo[data-kind="boolean"] label { margin: 0; flex: 1; }
.campo[data-kind="boolean"] input { margin: 0 8px 0 0; }
.campo[data-kind="boolean"] .erro { flex-basis: 100%; }
.campo input[type="text"], .campo input[type="date"], .campo select, .campo input[type="search"] { width: 100%; padding: 5px 6px; border: 1px solid #99a; border-radius: 3px; font: inherit; }
.campo.invalido input, .campo.invalido select { border-color: #b00020; background: #fff5f5; }
.dica { display: block; color: #556; font-size: 12px; margin-top: 2px; }
.erro { color: #b00020; font-size: 12px; margin: 3px 0 0; }
.escolha { margin-top: 4px; }
.escolha summary { cursor: pointer; color: #245; font-size: 12px; }
.escolha .lista { list-style: none; margin: 4px 0 0; padding: 0; max-height: 160px; overflow: auto; border: 1px solid #dde; border-radius: 3px; }
.escolha .lista:empty { display: none; }
.escolha .lista li { padding: 2px 6px; font-size: 12px; }
.escolha .lista button { border: none; background: none; text-align: left; width: 100%; cursor: pointer; font: inherit; padding: 2px 0; }
.escolha .lista button:hover { background: #e8eef8; }
.outros summary { cursor: pointer; margin: 8px 0; }
.acoes { display: flex; gap: 8px; margin-top: 12px; }
button { font: inherit; padding: 6px 12px; border-radius: 4px; border: 1px solid #456; background: #f6f8fb; cursor: pointer; }
button:disabled { opacity: .45; cursor: default; }
.acoes button { background: #245; color: #fff; border-color: #245; }
.andamento { display: flex; gap: 8px; align-items: center; margin: 8px 0; }
.andamento progress { flex: 1; height: 14px; }
.andamento .texto { font-size: 12px; min-width: 12em; }
.aviso { margin: 8px 0; padding: 6px 8px; background: #fff8e1; border: 1px solid #e0c060; border-radius: 3px; }
#previa { background: #fff; border-radius: 6px; padding: 12px; box-shadow: 0 1px 3px rgba(0,0,0,.15); min-width: 0; }
.barra { display: flex; gap: 10px; align-items: center; flex-wrap: wrap; }
.zoom { margin-left: auto; display: flex; gap: 4px; align-items: center; }
#zoom { min-width: 4em; text-align: center; }
.folha { margin-top: 10px; overflow: auto; max-height: calc(100vh - 170px); background: #888; padding: 12px; text-align: center; }
.folha img { background: #fff; box-shadow: 0 2px 6px rgba(0,0,0,.4); display: inline-block; }
)css";

// Edits wait 300 ms, so a burst of typing leads to one check, and a valid answer starts a preview.
// checkSeq, previewSeq and the contract picker's seq number the requests: a reply to an older one
// is dropped, and a preview job it created is cancelled. EventSource, image and link requests
// cannot carry the X-NRW-Token header, so withToken puts the token in their URLs. lastShowable
// limits page turning: with 12 of 40 pages drawn and previewPages 20 it gives 12, and 20 once the
// job is done. A 210 mm page is 794 px wide at 100%.
const char* const kScreenJs = R"js('use strict';
(() => {
  const token = document.querySelector('meta[name="nrw-token"]').content;
  const previewPages = Number(document.body.dataset.previewPages);
  const pageWidthPx = Number(document.body.dataset.pageWidthMm) / 25.4 * 96;
  const form = document.getElementById('parametros');
  const fields = Array.from(form.querySelectorAll('.campo'));
  const $ = (id) => document.getElementById(id);
  const fmt = (n) => Number(n || 0).toLocaleString('pt-BR');
  const isFinal = (state) => state !== 'queued' && state !== 'running';
  const withToken = (url) => url + (url.includes('?') ? '&' : '?') + 'token=' + encodeURIComponent(token);
  const fold = (text) => text.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();

  async function api(method, url, data) {
    const options = { method, headers: { 'X-NRW-Token': token } };
    if (data !== undefined) {
      options.headers['Content-Type'] = 'application/json';
      options.body = JSON.stringify(data);
    }
    try {
      const response = await fetch(url, options);
      let json = {};
      try { json = await response.json(); } catch (e) { /* no JSON body */ }
      return { status: response.status, data: json };
    } catch (e) {
      return { status: 0, data: { message: 'o servidor não responde' } };
    }
  }

  function notice(element, text) {
    element.textContent = text || '';
    element.hidden = !text;
  }

  const inputOf = (field) => field.querySelector('[name]');

  function values() {
    const v = {};
    for (const field of fields) {
      const input = inputOf(field);
      if (field.dataset.kind === 'boolean') v[input.name] = input.checked ? '1' : '0';
      else if (field.dataset.kind === 'date' && input.validity.badInput) v[input.name] = 'data incompleta';
      else v[input.name] = input.value;
    }
    return v;
  }

  function showErrors(errors) {
    for (const field of fields) {
      const input = inputOf(field);
      const message = errors[input.name] || '';
      notice($('erro-' + input.name), message);
      field.classList.toggle('invalido', !!message);
      if (message) {
        input.setAttribute('aria-invalid', 'true');
        const folded = field.closest('details');
        if (folded) folded.open = true;
      } else {
        input.removeAttribute('aria-invalid');
      }
    }
  }

  // ---------------------------------------------------------------- checks
  let valid = false;
  let checkSeq = 0;
  async function check() {
    const seq = ++checkSeq;
    const { status, data } = await api('POST', '/api/check', { values: values() });
    if (seq !== checkSeq) return null;
    const errors = data.errors || {};
    showErrors(errors);
    valid = status === 200 && Object.keys(errors).length === 0;
    notice($('impressao-aviso'), status === 200 || status === 422 ? '' : data.message || ('erro ' + status));
    updateButtons();
    return valid;
  }

  let checkTimer = null;
  function changed(event) {
    if (!event.target.name) return;  // the pickers' own boxes
    clearTimeout(checkTimer);
    checkTimer = setTimeout(async () => {
      if (await check()) startPreview();
    }, 300);
  }
  form.addEventListener('input', changed);
  form.addEventListener('change', changed);

  // ------------------------------------------------------------ job events
  function follow(id, onStatus) {
    const source = new EventSource(withToken('/api/jobs/' + id + '/events'));
    source.addEventListener('status', (event) => {
      const status = JSON.parse(event.data);
      if (isFinal(status.state)) source.close();
      onStatus(status);
    });
    source.onerror = () => {
      if (source.readyState === EventSource.CLOSED) return;
      source.close();
      onStatus({ id, state: 'failed', message: 'a conexão com o servidor caiu' });
    };
    return source;
  }

  function showProgress(box, status, what) {
    box.hidden = !status || isFinal(status.state);
    if (box.hidden) return;
    const bar = box.querySelector('progress');
    const text = box.querySelector('.texto');
    if (status.state === 'queued' || !status.rows) {
      bar.removeAttribute('value');
      text.textContent = what + (status.state === 'queued' ? ': aguardando…' : ': consultando…');
      return;
    }
    bar.max = status.rows;
    bar.value = status.rows_done;
    text.textContent = what + ': ' + fmt(status.rows_done) + ' de ' + fmt(status.rows) +
        ' linhas, ' + fmt(status.pages) + ' páginas';
  }

  function endMessage(status) {
    if (status.state === 'empty') return 'Nenhum recibo corresponde à seleção.';
    if (status.state === 'cancelled') return 'Cancelado.';
    if (status.state === 'failed') return 'Falhou: ' + (status.message || 'erro desconhecido');
    return '';
  }

  // --------------------------------------------------------------- preview
  const preview = { job: null, source: null, status: null, page: 1, zoom: 1, shown: '' };
  const zooms = [0.5, 0.75, 1, 1.25, 1.5, 2];

  let previewSeq = 0;
  async function startPreview() {
    const mine = ++previewSeq;
    stopPreview();
    const { status, data } = await api('POST', '/api/jobs', { kind: 'preview', values: values() });
    if (mine !== previewSeq) {  // a later change started another preview
      if (status === 202) api('POST', '/api/jobs/' + data.id + '/cancel');
      return;
    }
    if (status === 422) {
      showErrors(data.errors || {});
      valid = false;
      updateButtons();
      return;
    }
    if (status !== 202) {
      notice($('previa-aviso'), data.message || ('erro ' + status));
      return;
    }
    stopPreview();
    preview.job = data.id;
    preview.status = data;
    preview.page = 1;
    notice($('previa-aviso'), '');
    preview.source = follow(data.id, (s) => {
      if (preview.job !== s.id) return;
      preview.status = s;
      if (s.option && s.message) showErrors({ [s.option]: s.message });
      renderPreview();
    });
    renderPreview();
  }

  function stopPreview() {
    if (preview.source) preview.source.close();
    if (preview.job && preview.status && !isFinal(preview.status.state)) {
      api('POST', '/api/jobs/' + preview.job + '/cancel');
    }
    preview.job = null;
    preview.source = null;
    preview.status = null;
  }

  function lastShowable(s) {
    if (!s) return 0;
    return Math.min(isFinal(s.state) ? s.pages : s.rendered, previewPages);
  }

  function renderPreview() {
    const s = preview.status;
    if (!s) return;
    showProgress($('previa-andamento'), s, 'Pré-visualização');
    const image = $('imagem');
    const last = lastShowable(s);
    if (isFinal(s.state) && s.state !== 'done') {
      notice($('previa-aviso'), endMessage(s));
      if (s.rendered === 0) {
        image.hidden = true;
        $('pagina').textContent = '—';
      }
    }
    if (preview.page > Math.max(last, 1)) preview.page = Math.max(last, 1);
    if (s.pages > 0) {
      let label = 'Página ' + fmt(preview.page) + ' de ' + fmt(s.pages) + (isFinal(s.state) ? '' : '…');
      if (s.pages > previewPages) label += ' (a prévia mostra as ' + previewPages + ' primeiras)';
      $('pagina').textContent = label;
    }
    $('anterior').disabled = preview.page <= 1;
    $('proxima').disabled = preview.page >= last;
    const key = s.id + '/' + preview.page;
    if (s.rendered >= preview.page && preview.shown !== key) {
      preview.shown = key;
      image.src = withToken('/api/jobs/' + s.id + '/pages/' + preview.page);
      image.hidden = false;
    }
    applyZoom();
  }

  function applyZoom() {
    const image = $('imagem');
    image.style.width = Math.round(pageWidthPx * preview.zoom) + 'px';
    $('zoom').textContent = Math.round(preview.zoom * 100) + '%';
    $('menos').disabled = preview.zoom <= zooms[0];
    $('mais').disabled = preview.zoom >= zooms[zooms.length - 1];
  }

  function turn(step) {
    preview.page += step;
    renderPreview();
  }
  $('anterior').addEventListener('click', () => turn(-1));
  $('proxima').addEventListener('click', () => turn(1));
  $('menos').addEventListener('click', () => {
    preview.zoom = zooms[Math.max(0, zooms.indexOf(preview.zoom) - 1)];
    applyZoom();
  });
  $('mais').addEventListener('click', () => {
    preview.zoom = zooms[Math.min(zooms.length - 1, zooms.indexOf(preview.zoom) + 1)];
    applyZoom();
  });
  $('previa-andamento').querySelector('.cancelar').addEventListener('click', () => {
    if (preview.job) api('POST', '/api/jobs/' + preview.job + '/cancel');
  });

  // ------------------------------------------------------------- downloads
  const printing = { job: null, kind: '' };

  function updateButtons() {
    $('baixar-pdf').disabled = !valid || !!printing.job;
    $('baixar-zip').disabled = !valid || !!printing.job;
  }

  async function download(kind) {
    if (printing.job || !(await check())) return;
    const what = kind === 'pdf' ? 'PDF' : 'ZIP';
    const { status, data } = await api('POST', '/api/jobs', { kind, values: values() });
    if (status === 422) {
      showErrors(data.errors || {});
      return;
    }
    if (status !== 202) {
      notice($('impressao-aviso'), data.message || ('erro ' + status));
      return;
    }
    printing.job = data.id;
    printing.kind = kind;
    updateButtons();
    notice($('impressao-aviso'), '');
    showProgress($('impressao'), data, what);
    follow(data.id, (s) => {
      showProgress($('impressao'), s, what);
      if (!isFinal(s.state)) return;
      printing.job = null;
      updateButtons();
      if (s.state === 'done') {
        const link = document.createElement('a');
        link.href = withToken('/api/jobs/' + s.id + '/file');
        link.download = '';
        document.body.appendChild(link);
        link.click();
        link.remove();
        notice($('impressao-aviso'), what + ' pronto: ' + fmt(s.pages) + ' páginas, ' +
            fmt(Math.ceil(s.bytes / 1024)) + ' KiB.');
      } else {
        if (s.option && s.message) showErrors({ [s.option]: s.message });
        notice($('impressao-aviso'), endMessage(s));
      }
    });
  }
  $('baixar-pdf').addEventListener('click', () => download('pdf'));
  $('baixar-zip').addEventListener('click', () => download('zip'));
  $('impressao').querySelector('.cancelar').addEventListener('click', () => {
    if (printing.job) api('POST', '/api/jobs/' + printing.job + '/cancel');
  });

  // --------------------------------------------------------------- pickers
  function setValue(input, text) {
    input.value = text;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  }

  // "1,2,3,7" from [1, 2, 3, 7] -> "1-3,7"
  function asInterval(numbers) {
    const sorted = Array.from(new Set(numbers)).sort((a, b) => a - b);
    const parts = [];
    for (let i = 0; i < sorted.length; i++) {
      let j = i;
      while (j + 1 < sorted.length && sorted[j + 1] === sorted[j] + 1) j++;
      parts.push(j > i ? sorted[i] + '-' + sorted[j] : String(sorted[i]));
      i = j;
    }
    return parts.join(',');
  }

  // The numbers of an interval text; null when it is not one.
  function numbersOf(text) {
    const out = [];
    if (!text.trim()) return out;
    for (const part of text.split(',')) {
      const m = part.trim().match(/^(\d+)(?:\s*-\s*(\d+))?$/);
      if (!m) return null;
      const low = Number(m[1]);
      const high = m[2] === undefined ? low : Number(m[2]);
      if (high < low || high - low > 100000) return null;
      for (let n = low; n <= high; n++) out.push(n);
    }
    return out;
  }

  for (const picker of form.querySelectorAll('[data-picker="empresas"]')) {
    const input = inputOf(picker.closest('.campo'));
    const list = picker.querySelector('.lista');
    let loaded = false;
    const sync = () => {
      const chosen = numbersOf(input.value);
      if (chosen === null) return;
      for (const box of list.querySelectorAll('input')) box.checked = chosen.includes(Number(box.value));
    };
    picker.addEventListener('toggle', async () => {
      if (!picker.open || loaded) return;
      loaded = true;
      const { status, data } = await api('GET', '/api/companies');
      if (status !== 200) {
        list.textContent = data.message || 'erro ' + status;
        return;
      }
      for (const company of data.companies) {
        const item = document.createElement('li');
        const label = document.createElement('label');
        const box = document.createElement('input');
        box.type = 'checkbox';
        box.value = company.code;
        label.append(box, ' ' + company.name + ' (' + company.code + ')');
        item.dataset.folded = fold(company.name + ' ' + company.code);
        item.append(label);
        list.append(item);
      }
      sync();
    });
    list.addEventListener('change', () => {
      const chosen = Array.from(list.querySelectorAll('input:checked')).map((b) => Number(b.value));
      setValue(input, asInterval(chosen));
    });
    input.addEventListener('input', sync);
    picker.querySelector('.filtro').addEventListener('input', (event) => {
      const wanted = fold(event.target.value.trim());
      for (const item of list.children) item.hidden = !item.dataset.folded.includes(wanted);
    });
  }

  for (const picker of form.querySelectorAll('[data-picker="contratos"]')) {
    const input = inputOf(picker.closest('.campo'));
    const list = picker.querySelector('.lista');
    const search = picker.querySelector('.busca');
    let timer = null;
    let seq = 0;
    search.addEventListener('input', () => {
      clearTimeout(timer);
      timer = setTimeout(async () => {
        const mine = ++seq;
        const q = search.value.trim();
        if (!q) {
          list.replaceChildren();
          return;
        }
        const { status, data } = await api('GET', '/api/contracts?q=' + encodeURIComponent(q));
        if (mine !== seq) return;
        list.replaceChildren();
        if (status !== 200) {
          list.textContent = data.message || 'erro ' + status;
          return;
        }
        if (!data.contracts.length) {
          const item = document.createElement('li');
          item.textContent = 'Nenhum contrato encontrado.';
          list.append(item);
        }
        for (const c of data.contracts) {
          const item = document.createElement('li');
          const button = document.createElement('button');
          button.type = 'button';
          button.dataset.contract = c.contract;
          button.textContent = c.employee + ' — contrato ' + c.contract + ', ' + c.company_name +
              ' (' + c.receipts + (c.receipts === 1 ? ' recibo)' : ' recibos)');
          button.addEventListener('click', () => {
            const current = numbersOf(input.value);
            if (current === null) setValue(input, input.value.trim() ? input.value.trim() + ',' + c.contract : String(c.contract));
            else setValue(input, asInterval(current.concat([c.contract])));
          });
          item.append(button);
          list.append(item);
        }
      }, 250);
    });
  }

  // ------------------------------------------------------------------ start
  applyZoom();
  check().then((ok) => { if (ok) startPreview(); });
})();
)js";

}  // namespace nrw::app::serve
