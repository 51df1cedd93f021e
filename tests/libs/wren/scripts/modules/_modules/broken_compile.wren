var x = ]
