// The result: the last run's words, every changed file's download, title's still.

const result = (() => {
  let downloadUrls = [];
  let stillUrl = null;

  // A line that starts with blanks (what changed in a file) goes in a list under the line before it.
  function showWords(report) {
    const words = element('outcome-words');
    words.replaceChildren();
    let under = null;
    for (const line of report.words) {
      const item = document.createElement('li');
      const nested = /^\s/.test(line) && words.lastElementChild;
      item.textContent = line.trim();
      if (!nested) {
        under = null;
        words.appendChild(item);
        continue;
      }
      if (!under) {
        under = document.createElement('ul');
        words.lastElementChild.appendChild(under);
      }
      under.appendChild(item);
    }
  }

  // Every file that a run changed stays offered until the user loads another in its place.
  function showDownloads() {
    const downloads = element('downloads');
    downloads.replaceChildren();
    for (const url of downloadUrls) URL.revokeObjectURL(url);
    downloadUrls = [];
    const changed = files.changed();
    // A disk image: the whole image, and beside it the files the runs configured, copied out of it.
    for (const image of images.changed()) changed.push(image);
    for (const file of images.copiedOut()) changed.push({...file, how: `configured, copied out of ${file.from},`});
    for (const file of changed) {
      const url = URL.createObjectURL(new Blob([file.bytes], {type: 'application/octet-stream'}));
      downloadUrls.push(url);
      const line = document.createElement('p');
      const link = document.createElement('a');
      link.href = url;
      link.download = file.name;
      link.className = 'download';
      link.dataset.run = String(file.run);
      link.textContent = `Download ${file.name}`;
      line.append(link, `${file.how} in run ${file.run} (${file.program})`);
      downloads.appendChild(line);
    }
    if (!changed.length && runCount) {
      const note = document.createElement('p');
      note.textContent = 'No file was written, so there is nothing to download.';
      downloads.appendChild(note);
    }
  }

  // title's picture as the run left it, with the same pixels as the native --png.
  function keepPicture(pixels) {
    const still = element('still-canvas');
    drawPicture(still.getContext('2d'), pixels);
    element('title-still').hidden = false;
    const link = element('save-png');
    still.toBlob((blob) => {
      if (stillUrl) URL.revokeObjectURL(stillUrl);
      stillUrl = URL.createObjectURL(blob);
      link.href = stillUrl;
      document.body.dataset.still = String(runCount + 1);
    }, 'image/png');
  }

  // The result comes into view and takes the focus; a screen reader hears what came of the run.
  function show(report, run) {
    showWords(report);
    showDownloads();
    const outcome = element('outcome');
    outcome.scrollIntoView({block: 'start'});
    outcome.focus({preventScroll: true});
    announce(`Run ${run}, ${report.program}, has ended. ${report.words.join(' ')}`);
  }

  return {show, showDownloads, keepPicture};
})();
