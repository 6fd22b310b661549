document.documentElement.dataset.pageScript = 'ran';
