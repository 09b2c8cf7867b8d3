#include <QApplication>
#include <clocale>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Qt sets the C locale from the environment; number conversions must not follow the workstation.
    std::setlocale(LC_NUMERIC, "C");
    return 0;
}
