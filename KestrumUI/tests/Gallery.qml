// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import KestrumUI

// The shared views as the two windows use them, and every symbol of the table drawn in
// its own colours and tinted, for people to look at (saved as kestrum-gallery.png).
Rectangle {
    id: gallery
    color: "#f5f5f7"

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 25
        anchors.rightMargin: 25
        anchors.topMargin: 18
        anchors.bottomMargin: 18
        spacing: 14

        UtilityHeader {
            objectName: "vantrelHeader"
            title: "后台管理器"
            subtitle: "查看当前账户中运行的应用与后台进程"
            icon: "waveform.path.ecg"
            tint: UtilityStyle.indigo

            // Stands in for the CPU trend that the process window puts here.
            Shape {
                width: 144
                height: 45
                ShapePath {
                    strokeWidth: 1.8
                    strokeColor: UtilityStyle.indigo
                    fillColor: "transparent"
                    capStyle: ShapePath.RoundCap
                    startX: 0; startY: 30
                    PathPolyline {
                        path: [Qt.point(0, 30), Qt.point(24, 22), Qt.point(48, 34), Qt.point(72, 12),
                               Qt.point(96, 26), Qt.point(120, 18), Qt.point(144, 24)]
                    }
                }
            }
        }

        RowLayout {
            spacing: 10
            UtilityMetric { title: "整机 CPU"; value: "23.4%"; icon: "cpu"; tint: UtilityStyle.indigo }
            UtilityMetric { title: "应用"; value: "12"; icon: "macwindow"; tint: UtilityStyle.indigo }
            UtilityMetric { title: "后台进程"; value: "318"; icon: "square.stack"; tint: UtilityStyle.indigo }
            UtilityMetric { title: "列表内存合计"; value: "3.42 GB"; icon: "memorychip"; tint: UtilityStyle.indigo }
        }

        UtilityHeader {
            objectName: "sorvaneHeader"
            title: "桌面整理器"
            subtitle: "~/桌面/项目资料/2024 年度/季度汇总/客户往来/合同与报价/已归档的扫描件/原始照片与说明文档/最终版本"
            icon: "rectangle.3.group"
            tint: UtilityStyle.teal

            Button {
                text: "选择文件夹"
                icon.source: Symbols.url("folder.badge.plus")
                icon.color: "transparent"
            }
        }

        RowLayout {
            spacing: 10
            UtilityMetric { title: "待整理"; value: "42"; icon: "square.stack"; tint: UtilityStyle.teal }
            UtilityMetric { title: "分类"; value: "7"; icon: "folder"; tint: UtilityStyle.teal }
            UtilityMetric { title: "跳过"; value: "3"; icon: "arrow.turn.up.right"; tint: UtilityStyle.teal }
        }

        // Narrow and without trailing content: the long subtitle is shortened in the
        // middle over two lines.
        UtilityHeader {
            objectName: "bareHeader"
            Layout.maximumWidth: 520
            title: "没有尾部内容"
            subtitle: "/home/user/文档/项目资料/2024 年度/季度汇总/客户往来/合同与报价/已归档的扫描件/原始照片与说明文档/最终版本/对外发布/第三次修订/README.txt"
            icon: "gearshape"
            tint: UtilityStyle.orange
        }

        UtilityNotice { message: "已移动 3 项。"; warning: false }
        UtilityNotice { message: "已恢复 5 项，有 2 项需要处理。"; warning: true }

        Flow {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 4
            Repeater {
                model: Symbols.names()
                delegate: Row {
                    required property string modelData
                    width: 236
                    spacing: 4
                    SymbolImage { symbol: modelData; size: 18 }
                    SymbolImage { symbol: modelData; size: 18; color: UtilityStyle.indigo }
                    SymbolImage { symbol: modelData; size: 12; color: UtilityStyle.secondary; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        text: modelData
                        font.pixelSize: 10
                        color: UtilityStyle.secondary
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }
    }
}
