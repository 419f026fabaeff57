// SPDX-License-Identifier: GPL-3.0-or-later
// Prints the name of the OpenGL renderer of the display (the GL_RENDERER string) and exits
// 0, or prints nothing and exits 1 when no OpenGL context can be made. Takes Qt's own
// arguments (-platform). A program that asks this child instead of making a context
// itself does not keep the driver loaded for its whole life: Mesa's llvmpipe alone is
// some 55 MB of the process and a few threads.

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <cstdio>

int main(int argc, char** argv) {
    // llvmpipe would start its drawing threads with the context; the name is all that
    // is wanted here.
    if (!qEnvironmentVariableIsSet("LP_NUM_THREADS"))
        qputenv("LP_NUM_THREADS", "0");
    QGuiApplication app(argc, argv);
    QOpenGLContext context;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!context.create() || !context.makeCurrent(&surface))
        return 1;
    const auto* text = context.functions()->glGetString(GL_RENDERER);
    if (!text)
        return 1;
    std::fputs(reinterpret_cast<const char*>(text), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
