// Runs before the application code: sets the document language and direction from the saved choice
// (slot 0's, as account namespacing is not installed yet), else the browser's language, else Turkish.
function savedLanguage(): string {
  try {
    return window.localStorage.getItem('tavu.lang') ?? '';
  } catch {
    return '';
  }
}

const startLang = (savedLanguage() || navigator.language || 'tr').slice(0, 2).toLowerCase();
document.documentElement.lang = startLang;
document.documentElement.dir = ['ar', 'fa', 'he', 'ur'].includes(startLang) ? 'rtl' : 'ltr';
