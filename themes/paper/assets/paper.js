// Lazy images of the notes carry their address in data-src behind a placeholder: hand it to the
// browser's own lazy loading.
for (const img of document.querySelectorAll("img[data-src]")) {
  img.loading = "lazy";
  img.src = img.dataset.src;
  img.removeAttribute("data-src");
}
