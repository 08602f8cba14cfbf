/* The binary assets compiled into the program: the glyph table of the
   built-in font (4 sizes x 95 glyphs x 1092 bytes) and the logo's 103 x 100
   coverage mask. Both are made by the generators in tools/ and committed; the
   build only embeds them, so it needs no font engine. */

    .section .rodata.brikfall_assets, "a", %progbits

    .global brikfall_font_glyphs
    .global brikfall_font_glyphs_end
    .type brikfall_font_glyphs, %object
    .balign 16
brikfall_font_glyphs:
    .incbin "assets/font_glyphs.bin"
brikfall_font_glyphs_end:
    .size brikfall_font_glyphs, brikfall_font_glyphs_end - brikfall_font_glyphs

    .global brikfall_logo
    .global brikfall_logo_end
    .type brikfall_logo, %object
    .balign 16
brikfall_logo:
    .incbin "assets/logo.bin"
brikfall_logo_end:
    .size brikfall_logo, brikfall_logo_end - brikfall_logo

    /* No executable stack for the program because of this file. */
    .section .note.GNU-stack, "", %progbits
