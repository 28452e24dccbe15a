#!/usr/bin/python3
"""Draws the example app's images (examples/app/*.png) with Cairo.

Every image is drawn from the shapes below at its file's pixel size, so the
bundle can be made again byte for byte: `scripts/draw_icons.py [DIR]`
(default: examples/app beside this script). The names and sizes are the ones
the app and its tests look for; @2x files are drawn at twice the point size.
Needs python3-cairo (Debian's python3, not a virtual environment's).
"""
import math
import os
import sys

import cairo

THEME = (0x52 / 255, 0xBD / 255, 0xB7 / 255)
THEME_DARK = (0x38 / 255, 0x85 / 255, 0x80 / 255)
WHITE = (1, 1, 1)
WECHAT = (0x2A / 255, 0xAE / 255, 0x67 / 255)
WEIBO = (0xE6 / 255, 0x16 / 255, 0x2D / 255)
QQ = (0x12 / 255, 0xB7 / 255, 0xF5 / 255)
GREY = (0x99 / 255, 0x99 / 255, 0x99 / 255)


def disc(c, colour):
    """A filled circle over the whole unit square."""
    c.set_source_rgb(*colour)
    c.arc(0.5, 0.5, 0.48, 0, 2 * math.pi)
    c.fill()


def stroke(c, colour, width):
    c.set_source_rgb(*colour)
    c.set_line_width(width)
    c.set_line_cap(cairo.LINE_CAP_ROUND)
    c.set_line_join(cairo.LINE_JOIN_ROUND)
    c.stroke()


def plus(c):
    c.move_to(0.5, 0.28)
    c.line_to(0.5, 0.72)
    c.move_to(0.28, 0.5)
    c.line_to(0.72, 0.5)
    stroke(c, WHITE, 0.08)


def cross(c):
    c.move_to(0.34, 0.34)
    c.line_to(0.66, 0.66)
    c.move_to(0.66, 0.34)
    c.line_to(0.34, 0.66)
    stroke(c, WHITE, 0.08)


def house(c, colour=WHITE):
    c.move_to(0.5, 0.26)
    c.line_to(0.75, 0.5)
    c.line_to(0.68, 0.5)
    c.line_to(0.68, 0.72)
    c.line_to(0.56, 0.72)
    c.line_to(0.56, 0.58)
    c.line_to(0.44, 0.58)
    c.line_to(0.44, 0.72)
    c.line_to(0.32, 0.72)
    c.line_to(0.32, 0.5)
    c.line_to(0.25, 0.5)
    c.close_path()
    c.set_source_rgb(*colour)
    c.fill()


def circular_arrow(c, colour=WHITE):
    c.arc(0.5, 0.5, 0.18, math.radians(-60), math.radians(240))
    stroke(c, colour, 0.07)
    # The arrow head at the arc's start, pointing along it.
    a = math.radians(-60)
    x, y = 0.5 + 0.18 * math.cos(a), 0.5 + 0.18 * math.sin(a)
    c.move_to(x + 0.09, y - 0.02)
    c.line_to(x - 0.02, y - 0.1)
    c.line_to(x - 0.03, y + 0.05)
    c.close_path()
    c.set_source_rgb(*colour)
    c.fill()


def share_glyph(c):
    # A box open at the top with an arrow rising out of it.
    c.move_to(0.38, 0.44)
    c.line_to(0.32, 0.44)
    c.line_to(0.32, 0.72)
    c.line_to(0.68, 0.72)
    c.line_to(0.68, 0.44)
    c.line_to(0.62, 0.44)
    stroke(c, WHITE, 0.05)
    c.move_to(0.5, 0.6)
    c.line_to(0.5, 0.25)
    c.move_to(0.4, 0.34)
    c.line_to(0.5, 0.24)
    c.line_to(0.6, 0.34)
    stroke(c, WHITE, 0.06)


def chevron_left(c, colour, width):
    c.move_to(0.58, 0.3)
    c.line_to(0.4, 0.5)
    c.line_to(0.58, 0.7)
    stroke(c, colour, width)


def bubbles(c):
    # Two speech bubbles, the chat app's mark.
    c.set_source_rgb(*WHITE)
    c.save()
    c.translate(0.42, 0.44)
    c.scale(1, 0.82)
    c.arc(0, 0, 0.2, 0, 2 * math.pi)
    c.restore()
    c.fill()
    c.move_to(0.3, 0.56)
    c.line_to(0.26, 0.66)
    c.line_to(0.38, 0.6)
    c.fill()
    c.set_source_rgb(*WECHAT)
    for x in (0.35, 0.49):
        c.arc(x, 0.41, 0.028, 0, 2 * math.pi)
        c.fill()
    c.set_source_rgb(*WHITE)
    c.save()
    c.translate(0.62, 0.6)
    c.scale(1, 0.85)
    c.arc(0, 0, 0.15, 0, 2 * math.pi)
    c.restore()
    c.fill()
    c.set_source_rgb(*WECHAT)
    c.set_line_width(0.02)
    c.save()
    c.translate(0.62, 0.6)
    c.scale(1, 0.85)
    c.arc(0, 0, 0.16, 0, 2 * math.pi)
    c.restore()
    c.stroke()


def aperture(c):
    # The moments mark: six petals turning about the centre.
    c.set_source_rgb(*WHITE)
    for k in range(6):
        c.save()
        c.translate(0.5, 0.5)
        c.rotate(k * math.pi / 3)
        c.move_to(0, 0)
        c.curve_to(0.05, -0.12, 0.2, -0.16, 0.26, -0.06)
        c.curve_to(0.16, -0.05, 0.07, -0.02, 0, 0)
        c.restore()
        c.fill()


def eye(c):
    # The microblog mark: an eye with a bright pupil.
    c.set_source_rgb(*WHITE)
    c.save()
    c.translate(0.5, 0.52)
    c.scale(1, 0.6)
    c.arc(0, 0, 0.27, 0, 2 * math.pi)
    c.restore()
    c.fill()
    c.set_source_rgb(*WEIBO)
    c.arc(0.5, 0.52, 0.09, 0, 2 * math.pi)
    c.fill()
    c.set_source_rgb(1, 0.85, 0.2)
    c.arc(0.53, 0.49, 0.03, 0, 2 * math.pi)
    c.fill()


def penguin(c):
    # The QQ mark, simplified: a round body, white belly, two eyes.
    c.set_source_rgb(0.1, 0.1, 0.12)
    c.save()
    c.translate(0.5, 0.52)
    c.scale(0.8, 1)
    c.arc(0, 0, 0.27, 0, 2 * math.pi)
    c.restore()
    c.fill()
    c.set_source_rgb(*WHITE)
    c.save()
    c.translate(0.5, 0.6)
    c.scale(0.7, 0.8)
    c.arc(0, 0, 0.2, 0, 2 * math.pi)
    c.restore()
    c.fill()
    for x in (0.44, 0.56):
        c.set_source_rgb(*WHITE)
        c.arc(x, 0.38, 0.04, 0, 2 * math.pi)
        c.fill()
        c.set_source_rgb(0, 0, 0)
        c.arc(x + 0.01, 0.385, 0.018, 0, 2 * math.pi)
        c.fill()
    c.set_source_rgb(1, 0.7, 0.1)
    c.move_to(0.45, 0.46)
    c.line_to(0.55, 0.46)
    c.line_to(0.5, 0.51)
    c.close_path()
    c.fill()
    c.set_source_rgb(0.9, 0.15, 0.15)
    c.rectangle(0.36, 0.52, 0.28, 0.05)
    c.fill()


def app_icon(c):
    # The app's own icon: a rounded square in the theme colour with the
    # menu's star of three dots over an arc.
    r = 0.2
    c.new_sub_path()
    c.arc(1 - r, r, r, -math.pi / 2, 0)
    c.arc(1 - r, 1 - r, r, 0, math.pi / 2)
    c.arc(r, 1 - r, r, math.pi / 2, math.pi)
    c.arc(r, r, r, math.pi, 3 * math.pi / 2)
    c.close_path()
    c.set_source_rgb(*THEME)
    c.fill()
    c.arc(0.5, 0.78, 0.3, math.radians(200), math.radians(340))
    stroke(c, WHITE, 0.06)
    for deg in (-60, 0, 60):
        a = math.radians(deg)
        c.arc(0.5 + 0.3 * math.sin(a), 0.78 - 0.42 * math.cos(a) + 0.04, 0.07, 0, 2 * math.pi)
        c.set_source_rgb(*WHITE)
        c.fill()


def toolbar_icon(glyph, pressed):
    def draw(c):
        if pressed:
            c.set_source_rgba(1, 1, 1, 0.18)
            c.arc(0.5, 0.5, 0.44, 0, 2 * math.pi)
            c.fill()
        glyph(c)
    return draw


def menu_item(colour, glyph):
    def draw(c):
        disc(c, colour)
        glyph(c)
    return draw


def load_error(c, w, h):
    # A torn page with a broken link, in greys: what shows when a page
    # cannot be loaded.
    c.scale(w, h)
    c.set_source_rgb(0.95, 0.95, 0.95)
    c.rectangle(0, 0, 1, 1)
    c.fill()
    c.set_source_rgb(*GREY)
    c.set_line_width(0.012)
    c.move_to(0.3, 0.18)
    c.line_to(0.62, 0.18)
    c.line_to(0.72, 0.28)
    c.line_to(0.72, 0.5)
    c.line_to(0.66, 0.55)
    c.line_to(0.7, 0.6)
    c.line_to(0.64, 0.66)
    c.line_to(0.3, 0.66)
    c.close_path()
    c.stroke()
    for y in (0.32, 0.4, 0.48):
        c.move_to(0.36, y)
        c.line_to(0.6, y)
    c.stroke()
    c.set_line_width(0.02)
    c.set_line_cap(cairo.LINE_CAP_ROUND)
    c.move_to(0.4, 0.8)
    c.line_to(0.47, 0.8)
    c.move_to(0.53, 0.8)
    c.line_to(0.6, 0.8)
    c.move_to(0.5, 0.72)
    c.line_to(0.5, 0.76)
    c.move_to(0.5, 0.84)
    c.line_to(0.5, 0.88)
    c.stroke()


def back_button(pressed):
    def draw(c):
        c.set_source_rgba(0, 0, 0, 0.55 if pressed else 0.35)
        c.arc(0.5, 0.5, 0.48, 0, 2 * math.pi)
        c.fill()
        chevron_left(c, WHITE, 0.1)
    return draw


def weibo_close(c):
    # The authorisation page's close button: a grey disc with a white cross.
    c.set_source_rgb(0.35, 0.35, 0.35)
    c.arc(0.5, 0.5, 0.42, 0, 2 * math.pi)
    c.fill()
    c.set_source_rgb(*WHITE)
    c.arc(0.5, 0.5, 0.42, 0, 2 * math.pi)
    c.set_line_width(0.06)
    c.stroke()
    cross(c)


def weibo_bar(top, bottom, line_at):
    # A bar's background: a soft vertical gradient with a hairline.
    def draw(c):
        g = cairo.LinearGradient(0, 0, 0, 1)
        g.add_color_stop_rgb(0, top, top, top)
        g.add_color_stop_rgb(1, bottom, bottom, bottom)
        c.set_source(g)
        c.rectangle(0, 0, 1, 1)
        c.fill()
        c.set_source_rgb(0.8, 0.8, 0.8)
        c.rectangle(0, line_at, 1, 0.02)
        c.fill()
    return draw


def weibo_keyboard(c):
    # The composer's keyboard button: a small keyboard.
    c.set_source_rgb(0.45, 0.45, 0.45)
    c.rectangle(0.08, 0.15, 0.84, 0.7)
    c.set_line_width(0.06)
    c.stroke()
    for row, y in enumerate((0.32, 0.48)):
        for i in range(5 - row):
            c.rectangle(0.16 + i * 0.15 + row * 0.07, y, 0.09, 0.1)
    c.rectangle(0.3, 0.64, 0.4, 0.09)
    c.fill()


# name: (pixel width, pixel height, drawing in the unit square).
ICONS = {
    "menu_more@2x.png": (100, 100, menu_item(THEME, plus)),
    "menu_close@2x.png": (100, 100, menu_item(THEME_DARK, cross)),
    "home_normal@2x.png": (80, 80, menu_item(THEME, house)),
    "home_pressed@2x.png": (80, 80, menu_item(THEME_DARK, house)),
    "refresh_normal@2x.png": (80, 80, menu_item(THEME, circular_arrow)),
    "refresh_pressed@2x.png": (80, 80, menu_item(THEME_DARK, circular_arrow)),
    "share_normal@2x.png": (80, 80, menu_item(THEME, share_glyph)),
    "share_pressed@2x.png": (80, 80, menu_item(THEME_DARK, share_glyph)),
    "back_normal@2x.png": (60, 60, back_button(False)),
    "back_pressed@2x.png": (60, 60, back_button(True)),
    "ic_back_normal@2x.png": (88, 88, toolbar_icon(lambda c: chevron_left(c, WHITE, 0.07), False)),
    "ic_back_pressed@2x.png": (88, 88, toolbar_icon(lambda c: chevron_left(c, WHITE, 0.07), True)),
    "ic_home_normal@2x.png": (88, 88, toolbar_icon(house, False)),
    "ic_home_pressed@2x.png": (88, 88, toolbar_icon(house, True)),
    "ic_refresh_normal@2x.png": (88, 88, toolbar_icon(circular_arrow, False)),
    "ic_refresh_pressed@2x.png": (88, 88, toolbar_icon(circular_arrow, True)),
    "weixin_zone@2x.png": (120, 120, menu_item(WECHAT, aperture)),
    "weixin@2x.png": (120, 120, menu_item(WECHAT, bubbles)),
    "weibo@2x.png": (120, 120, menu_item(WEIBO, eye)),
    "QQ@2x.png": (120, 120, menu_item(QQ, penguin)),
    "icon29_29@2x.png": (58, 58, app_icon),
    "Icon.png": (57, 57, app_icon),
    "Icon@2x.png": (114, 114, app_icon),
    # The Weibo bridge's own screens (the authorisation page and composer).
    "WeiboSDK.bundle/images/close.png": (29, 29, weibo_close),
    "WeiboSDK.bundle/images/navigationbar_background_os7.png": (8, 64, weibo_bar(0.98, 0.95, 0.98)),
    "WeiboSDK.bundle/images/compose_toolbar_background.png": (8, 44, weibo_bar(0.97, 0.97, 0.0)),
    "WeiboSDK.bundle/images/compose_keyboardbutton_background.png": (26, 20, weibo_keyboard),
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "examples", "app")
    for name, (w, h, draw) in ICONS.items():
        surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
        c = cairo.Context(surface)
        c.scale(w, h)
        draw(c)
        os.makedirs(os.path.dirname(os.path.join(out, name)), exist_ok=True)
        surface.write_to_png(os.path.join(out, name))
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, 340, 320)
    load_error(cairo.Context(surface), 340, 320)
    surface.write_to_png(os.path.join(out, "load_err@2x.png"))
    print("drew %d images in %s" % (len(ICONS) + 1, os.path.normpath(out)))


if __name__ == "__main__":
    main()
