"""A window with text and a picture for the `make run` desktop, so that a
capture there has something to show. Tk draws it; the picture is made here
(sky, sun, hills) beside the program's icon."""
import os
import sys
import tkinter as tk

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))

TEXT = ("Bu namuna oyna: PrintScreen'ni bosing, bir bo'lakni belgilang va uning ustiga chizing.\n"
        "Ctrl+PrintScreen oxirgi belgilangan joyni qayta oladi.")


def main():
    root = tk.Tk()
    root.title("Namuna oyna")
    root.geometry(sys.argv[1] if len(sys.argv) > 1 else "560x420+680+120")
    root.configure(bg="#eceff4")
    tk.Label(root, text="Ostrel uchun namuna", font=("DejaVu Sans", 16, "bold"), bg="#eceff4",
             fg="#2e3440").pack(anchor="w", padx=16, pady=(14, 4))
    tk.Label(root, text=TEXT, font=("DejaVu Sans", 10), justify="left", wraplength=520, bg="#eceff4",
             fg="#3b4252").pack(anchor="w", padx=16)
    w, h = 528, 260
    c = tk.Canvas(root, width=w, height=h, highlightthickness=0, bg="#eceff4")
    c.pack(padx=16, pady=12)
    for y in range(0, 170, 2):  # the sky, light towards the hills
        t = y / 170
        colour = "#%02x%02x%02x" % (int(70 + 150 * t), int(130 + 90 * t), int(200 + 40 * t))
        c.create_rectangle(0, y, w, y + 2, outline="", fill=colour)
    c.create_oval(380, 30, 450, 100, outline="", fill="#ffd34e")
    c.create_polygon(0, 200, 110, 120, 230, 190, 340, 110, 528, 200, 528, 260, 0, 260, fill="#5e8c4a", outline="")
    c.create_polygon(0, 230, 160, 175, 330, 235, 528, 185, 528, 260, 0, 260, fill="#3f6b35", outline="")
    icon = os.path.join(ROOT, "platform/linux/icons/com.maralvetisko.ostrel-64.png")
    if os.path.exists(icon):
        image = tk.PhotoImage(file=icon)
        c.create_image(20, 20, image=image, anchor="nw")
        c.image = image
    root.mainloop()


if __name__ == "__main__":
    main()
