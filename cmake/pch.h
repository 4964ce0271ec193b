// Qt headers used nearly everywhere; compiled once per build.
#pragma once
#include <QtCore/QtCore>
#include <QtSql/QtSql>
#include <QtGui/QtGui>
#include <QtWidgets/QtWidgets>
#include <QtNetwork/QtNetwork>
#include <memory>
#include <vector>
#include <functional>
