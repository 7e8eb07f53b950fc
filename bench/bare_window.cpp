// The reference: a bare Qt program that shows one empty window.
#include <QApplication>
#include <QWidget>

#include "expose_watch.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget w;
    ExposeWatch watch(&w);
    w.show();
    return app.exec();
}
