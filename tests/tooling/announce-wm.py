# Announces a window manager on $DISPLAY as an EWMH one does (a check window named in the root's
# _NET_SUPPORTING_WM_CHECK and in its own), without managing anything; "stale" destroys the check
# window afterwards, as a manager that died leaves the root's property behind. Prints "ready", then
# holds the connection until its input ends.
import ctypes
import sys

x = ctypes.cdll.LoadLibrary('libX11.so.6')
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XCreateSimpleWindow.restype = ctypes.c_ulong
x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                              ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
x.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]

XA_WINDOW, PROP_MODE_REPLACE = 33, 0
display = x.XOpenDisplay(None)
if not display:
    sys.exit('cannot open the display')
root = x.XDefaultRootWindow(display)
check = x.XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0)
atom = x.XInternAtom(display, b'_NET_SUPPORTING_WM_CHECK', 0)
data = (ctypes.c_ulong * 1)(check)
for window in (root, check):
    x.XChangeProperty(display, window, atom, XA_WINDOW, 32, PROP_MODE_REPLACE, data, 1)
if sys.argv[1:] == ['stale']:
    x.XDestroyWindow(display, check)
x.XSync(display, 0)
print('ready', flush=True)
sys.stdin.read()
