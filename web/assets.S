/* The binary assets of assets/assets.S for the browser build: the same two
   files embedded under the same names, in the WebAssembly assembler's syntax
   (which has no %progbits, %object or .note.GNU-stack). Each symbol gets a
   data section of its own; every data symbol needs a size here, the end
   labels one of 0. */

    .section .rodata.brikfall_font_glyphs,"",@
    .globl brikfall_font_glyphs
    .globl brikfall_font_glyphs_end
    .p2align 4
brikfall_font_glyphs:
    .incbin "assets/font_glyphs.bin"
brikfall_font_glyphs_end:
    .size brikfall_font_glyphs, brikfall_font_glyphs_end - brikfall_font_glyphs
    .size brikfall_font_glyphs_end, 0

    .section .rodata.brikfall_logo,"",@
    .globl brikfall_logo
    .globl brikfall_logo_end
    .p2align 4
brikfall_logo:
    .incbin "assets/logo.bin"
brikfall_logo_end:
    .size brikfall_logo, brikfall_logo_end - brikfall_logo
    .size brikfall_logo_end, 0
