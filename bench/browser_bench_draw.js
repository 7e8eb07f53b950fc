defects => {
  const canvas = document.getElementById('myCanvas');
  if (!canvas) return false;
  const ctx = canvas.getContext('2d');
  const w = canvas.width || 490, h = canvas.height || 340;
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  for (const d of defects) {
    ctx.strokeStyle = d.color || '#ef4444';
    ctx.lineWidth = d.width || 3;
    ctx.beginPath();
    d.points.forEach((p, i) => {
      let x = p.x, y = p.y;
      if (x <= 1 && y <= 1) { x *= w; y *= h; }
      if (i === 0) ctx.moveTo(x, y); else ctx.lineTo(x, y);
    });
    ctx.stroke();
  }
  canvas.dispatchEvent(new Event('change', { bubbles: true }));
  return true;
}
