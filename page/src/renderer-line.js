// The line the page reports its renderer with, at its start and at every change: the renderer
// ("webgl2" or "2d"), why, and the GPU's name if read.
export function rendererLine(choice) {
  return 'renderer ' + choice.renderer + ': ' + choice.reason + (choice.gpu ? '; gpu ' + choice.gpu : '');
}
